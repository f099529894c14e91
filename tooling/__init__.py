"""The tooling: everything that builds, checks, signs, lays out and runs the
launcher around its C++, as one package with one entry,
`python3 -m tooling COMMAND` (tooling/__main__.py lists the commands)."""
