/*
 * Wraps a fake platform in ReadOnlyPlatform and checks the two ways it holds actions back. Actions
 * must throw RefusedCall and leave no trace in the fake, while a fatal error must be kept and
 * handed out once.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/fake/FakePlatform.h"
#include "preview/ReadOnlyPlatform.h"

namespace launcher::preview {
namespace {

struct RefusedCase {
  const char* name;
  std::function<void(Platform&)> call;
};

bool Refuses(const RefusedCase& c, Platform& view) {
  try {
    c.call(view);
  } catch (const RefusedCall&) {
    // Only RefusedCall counts as a refusal; another exception type leaves this function and fails
    // the test.
    return true;
  }
  return false;
}

void ExpectRefused(const RefusedCase& c) {
  SCOPED_TRACE(c.name);
  fake::FakePlatform system;
  ReadOnlyPlatform view(system);
  EXPECT_TRUE(Refuses(c, view));
  // The throw alone wouldn't show that the call was stopped in time, so the fake's timeline must
  // be empty and its clock still at 0, even after Sleep(1000).
  EXPECT_TRUE(system.Timeline().empty());
  EXPECT_EQ(system.Now(), 0U);
}

TEST(ReadOnlyPlatform, RefusesEveryActionBeforeItReachesTheSystem) {
  const RefusedCase cases[] = {
      {"StartProgram", [](Platform& p) { p.StartProgram(L"Kestrin_64.exe", ShowMode::Normal); }},
      {"StartProgram minimized",
       [](Platform& p) { p.StartProgram(L"res\\Drassil.exe", ShowMode::Minimized); }},
      {"Sleep", [](Platform& p) { p.Sleep(1000); }},
      {"InitializeWinIo", [](Platform& p) { p.InitializeWinIo(); }},
      {"GetSMBiosInfo", [](Platform& p) { p.GetSMBiosInfo(); }},
      {"ShutdownWinIo", [](Platform& p) { p.ShutdownWinIo(); }},
  };
  for (const auto& c : cases) ExpectRefused(c);
}

TEST(ReadOnlyPlatform, KeepsTheFatalErrorInsteadOfShowingIt) {
  fake::FakePlatform system;
  ReadOnlyPlatform view(system);
  view.ShowFatalError(LauncherError(126, "Ostrel.dll could not be loaded", "Ostrel.dll"));

  // Checked before the error is taken, so it shows that the report itself never reached the fake.
  EXPECT_TRUE(system.Timeline().empty());
  const auto reported = view.TakeReportedError();
  ASSERT_TRUE(reported.has_value());
  EXPECT_EQ(reported->Number(), 126U);
  EXPECT_EQ(reported->Description(), "Ostrel.dll could not be loaded");
  EXPECT_EQ(reported->Subject(), "Ostrel.dll");
  // The first take emptied the store.
  EXPECT_FALSE(view.TakeReportedError().has_value());
}

}  // namespace
}  // namespace launcher::preview
