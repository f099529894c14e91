#include <gtest/gtest.h>

#include <string>

#include "platform/StartPolicy.h"

namespace launcher {
namespace {

// Scripted answers, and the starts tried in order.
class ScriptedStarts final : public PolicyStarts {
 public:
  ScriptedStarts(std::uint32_t prepare, std::uint32_t withPolicy, std::uint32_t plain)
      : prepare_(prepare), withPolicy_(withPolicy), plain_(plain) {}

  std::uint32_t PreparePolicy() override { return prepare_; }
  std::uint32_t StartWithPolicy() override {
    tried += "policy ";
    return withPolicy_;
  }
  std::uint32_t StartPlain() override {
    tried += "plain ";
    return plain_;
  }

  std::string tried;

 private:
  std::uint32_t prepare_;
  std::uint32_t withPolicy_;
  std::uint32_t plain_;
};

TEST(StartPolicy, StartsWithThePolicyAndWithoutItOnlyWhereWindowsRefusesThePolicy) {
  struct Case {
    const char* windows;
    std::uint32_t prepare, withPolicy, plain;
    const char* tried;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"Windows 10 1607 on", 0, 0, 0, "policy ", 0},
      {"XP: no attribute list", 127, 0, 0, "plain ", 0},
      {"Vista: no mitigation attribute", 87, 0, 0, "plain ", 0},
      {"7 to 10 1511: the bits refused", 0, 87, 0, "policy plain ", 0},
      {"the policy not supported", 0, 50, 0, "policy plain ", 0},
      // The second start's failure is the one that counts.
      {"refused, then the program missing", 0, 87, 2, "policy plain ", 2},
      {"no attribute list, the program missing", 127, 0, 2, "plain ", 2},
      // What the program's own start meets is never tried again.
      {"the program missing", 0, 2, 0, "policy ", 2},
      {"no valid program", 0, 193, 0, "policy ", 193},
      {"access denied", 0, 5, 0, "policy ", 5},
      {"elevation needed", 0, 740, 0, "policy ", 740},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    ScriptedStarts starts(c.prepare, c.withPolicy, c.plain);
    EXPECT_EQ(StartPreferringSystem32(starts), c.result);
    EXPECT_EQ(starts.tried, c.tried);
  }
}

}  // namespace
}  // namespace launcher
