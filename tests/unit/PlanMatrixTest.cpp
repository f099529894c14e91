#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/doubles/FakePlatform.h"
#include "tooling/native/PlanMatrix.h"

namespace launcher::plans {
namespace {

const std::vector<PlanRow>& Matrix() {
  static const std::vector<PlanRow> rows = BuildPlanMatrix();
  return rows;
}

const PlanRow& Row(EditionLabel label, int bits) {
  for (const PlanRow& row : Matrix()) {
    if (row.label == label && row.bits == bits) return row;
  }
  throw std::out_of_range("no row");
}

TEST(PlanMatrix, HasEveryLabelAtBothBitnesses) {
  std::set<std::pair<int, int>> seen;
  for (const PlanRow& row : Matrix()) seen.insert({static_cast<int>(row.label), row.bits});
  EXPECT_EQ(seen.size(), Matrix().size()) << "a label and bitness twice";
  for (int label = 0; label <= static_cast<int>(EditionLabel::WinNT); ++label) {
    EXPECT_TRUE(seen.contains({label, 64}) && seen.contains({label, 32})) << label;
  }
}

struct PlanCase {
  EditionLabel label;
  int bits;
  std::optional<std::string> tool;
  std::string setup;
  std::uint64_t best;
  std::uint64_t worst;
  std::optional<std::uint64_t> resumed;
};

void ExpectPlan(const PlanCase& c) {
  SCOPED_TRACE(fake::Narrow(LabelText(c.label)) + " " + std::to_string(c.bits));
  const PlanRow& row = Row(c.label, c.bits);
  EXPECT_EQ(row.tool, c.tool);
  EXPECT_EQ(row.setupProgram, c.setup);
  EXPECT_EQ(row.bestMs, c.best);
  EXPECT_EQ(row.worstMs, c.worst);
  EXPECT_EQ(row.worstResumedMs, c.resumed);
}

TEST(PlanMatrix, PlansAndTimes) {
  const std::string drassil = "res\\Drassil.exe";
  const std::string quorvel = "res\\Quorvel.exe";
  const PlanCase cases[] = {
      // The label rows come before the bitness test.
      {EditionLabel::Win11, 64, drassil, "Kestrin_64.exe", 1000, 3000, 6000},
      {EditionLabel::Win11, 32, drassil, "Kestrin_64.exe", 1000, 3000, std::nullopt},
      {EditionLabel::Win2K25, 32, drassil, "Kestrin_64.exe", 1000, 3000, std::nullopt},
      {EditionLabel::Win2K22, 64, quorvel, "Kestrin_64.exe", 1000, 3000, 6000},
      {EditionLabel::Win10, 64, quorvel, "Kestrin_64.exe", 1000, 3000, 6000},
      {EditionLabel::Unknown, 64, quorvel, "Kestrin_64.exe", 1000, 3000, 6000},
      // The driver probe: nothing to wait for at best, 1000 + 1000 + 2000 ms at worst.
      {EditionLabel::Win10, 32, std::nullopt, "Kestrin_32.exe", 0, 4000, std::nullopt},
      {EditionLabel::Win2K22, 32, std::nullopt, "Kestrin_32.exe", 0, 4000, std::nullopt},
      {EditionLabel::WinXP, 32, std::nullopt, "Kestrin_32.exe", 0, 4000, std::nullopt},
  };
  for (const PlanCase& c : cases) ExpectPlan(c);
}

TEST(PlanMatrix, ProgramsAndWindowModes) {
  EXPECT_EQ(Row(EditionLabel::Win11, 32).starts,
            (std::vector<ProgramStarts>{{"res\\Drassil.exe", ShowMode::Minimized, 1, 2},
                                        {"Kestrin_64.exe", ShowMode::Normal, 1, 1}}));
  EXPECT_EQ(Row(EditionLabel::Win7, 32).starts,
            (std::vector<ProgramStarts>{{"Kestrin_32.exe", ShowMode::Normal, 1, 1}}));
}

TEST(PlanMatrix, Formats) {
  // The table's line for a row, its columns split at runs of spaces.
  const std::string text = FormatText(Matrix());
  std::vector<std::string> line;
  std::istringstream lines(text);
  for (std::string each; std::getline(lines, each);) {
    if (each.starts_with("WIN11 ") && each.find(" 32 ") != std::string::npos) {
      std::istringstream words(each);
      line.assign(std::istream_iterator<std::string>(words), {});
    }
  }
  EXPECT_EQ(line,
            (std::vector<std::string>{"WIN11", "32", "tool", "res\\Drassil.exe", "res\\Drassil.exe",
                                      "minimized", "x1-2,", "Kestrin_64.exe", "normal", "x1",
                                      "Kestrin_64.exe", "1000", "3000", "fatal"}))
      << text;
}

using Json = nlohmann::ordered_json;

TEST(PlanMatrix, JsonHoldsTheRowsAndTheWaits) {
  const std::string text = FormatJson({Row(EditionLabel::Win8, 32)});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line";
  const Json json = Json::parse(text);
  // The keys in this order, each object's too.
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"rows", "wait_after_attempt_ms", "systems"}));
  EXPECT_EQ(json.at("rows"), Json::parse(R"([
      {"label": "WIN8", "bits": 32, "probe": "driver", "tool": null,
       "starts": [{"program": "Kestrin_32.exe", "mode": "normal", "show": 1, "fewest": 1,
                   "most": 1}],
       "setup": "Kestrin_32.exe", "best_ms": 0, "worst_ms": 4000, "worst_resumed_ms": null}])"));
  // The launcher's own, after its first and second attempts.
  EXPECT_EQ(json.at("wait_after_attempt_ms"), Json::parse("[1000, 2000]"));
}

TEST(PlanMatrix, JsonHoldsEveryLabelsSampleSystem) {
  const Json systems = Json::parse(FormatJson({})).at("systems");
  std::vector<std::string> labels;
  std::vector<std::string> expected;
  for (const Json& system : systems) labels.push_back(system.at("label"));
  for (int label = 0; label <= static_cast<int>(EditionLabel::WinNT); ++label) {
    expected.push_back(fake::Narrow(LabelText(static_cast<EditionLabel>(label))));
  }
  ASSERT_EQ(labels, expected);
  const struct {
    EditionLabel label;
    const char* json;
  } cases[] = {
      {EditionLabel::Win11,
       R"({"label": "WIN11", "platform_id": 2, "major": 10, "minor": 0, "build_9x": 0,
           "product_type": "WinNT", "current_version": "6.3", "product_name": "Windows 10 Pro",
           "build_number": "22631"})"},
      // A value that isn't there is null.
      {EditionLabel::Win8,
       R"({"label": "WIN8", "platform_id": 2, "major": 6, "minor": 2, "build_9x": 0,
           "product_type": "WinNT", "current_version": "6.2", "product_name": null,
           "build_number": null})"},
      {EditionLabel::WinMe,
       R"({"label": "WINME", "platform_id": 1, "major": 4, "minor": 90, "build_9x": 73010104,
           "product_type": null, "current_version": null, "product_name": null,
           "build_number": null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(systems[static_cast<std::size_t>(c.label)], Json::parse(c.json)) << c.json;
  }
}

}  // namespace
}  // namespace launcher::plans
