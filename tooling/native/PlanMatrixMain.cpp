// plan_matrix [--json]: prints the launch plan of every edition label and
// bitness (plans/PlanMatrix.h), as a table or as JSON for tools.
#include <cstdio>
#include <exception>
#include <string_view>

#include "tooling/native/PlanMatrix.h"

int main(int argc, char** argv) {
  const bool json = argc == 2 && std::string_view(argv[1]) == "--json";
  if (argc > 2 || (argc == 2 && !json)) {
    std::fputs("usage: plan_matrix [--json]\n", stderr);
    return 2;
  }
  try {
    const auto rows = launcher::plans::BuildPlanMatrix();
    const auto text = json ? launcher::plans::FormatJson(rows) : launcher::plans::FormatText(rows);
    std::fputs(text.c_str(), stdout);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "plan_matrix: %s\n", error.what());
    return 1;
  }
}
