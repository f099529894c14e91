"""What scripts/tidy.sh reads: the sources of the compile databases
(`tidy_sources`)."""
