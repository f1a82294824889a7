// Binding the library by file name, and what the dialog's initialisation reports.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "binding.h"
#include "fake_dialog.h"

namespace {

using kestrel::Binding;
using kestrel_test::FakeDialog;

// Each case names a library file and what binding it at dialog initialisation should give: the
// binding result, which exports resolve, and the message box text, if any.
struct BindCase {
  const char* name;
  const char* file;
  Binding binding;
  bool getPower, mySleep;
  const char* box;  // "" for none
};

// Prints only the case name, so a failing case is named in the output instead of dumped as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const BindCase& c) { return out << c.name; }

class BindingTheLibrary : public ::testing::TestWithParam<BindCase> {
 protected:
  // Program state is reset both before and after each case, so the module handle and function
  // pointers bound by one case cannot carry into the next.
  void SetUp() override { kestrel_test::ResetProgramState(); }
  void TearDown() override { kestrel_test::ResetProgramState(); }
};

TEST_P(BindingTheLibrary, ResolvesWhatItFindsAndReportsAFailureOnce) {
  const BindCase& c = GetParam();
  FakeDialog dialog;
  // The returned flag is whether initialisation lets focus go to the first control; it is expected
  // to be true unless the library failed to load.
  const bool focusFirstControl = dialog.BindLibraryOnInit(c.file);

  EXPECT_EQ(kestrel::CurrentBinding(), c.binding);
  // The module handle stays set even when an export is missing, because the file itself loaded.
  EXPECT_EQ(g_libraryModule != nullptr, c.binding != Binding::kLoadFailed);
  EXPECT_EQ(g_getPower != nullptr, c.getPower);
  EXPECT_EQ(g_mySleep != nullptr, c.mySleep);
  EXPECT_EQ(focusFirstControl, c.binding != Binding::kLoadFailed);
  // An empty box means no message at all; otherwise exactly one message with the "Load Dll Fail"
  // caption is expected.
  if (*c.box == '\0') {
    EXPECT_TRUE(dialog.messages.empty());
  } else {
    ASSERT_EQ(dialog.messages.size(), 1u);
    EXPECT_EQ(dialog.messages[0].text, c.box);
    EXPECT_EQ(dialog.messages[0].caption, "Load Dll Fail");
  }
}

// A library without MySleep still loads and resolves g_getPower but reports "Read API Fail"; a
// nonexistent path leaves the handle and both pointers null.
INSTANTIATE_TEST_SUITE_P(Libraries, BindingTheLibrary,
                         ::testing::Values(BindCase{"Complete", FAKE_PMCORE, Binding::kBound, true, true, ""},
                                           BindCase{"WithoutMySleep", FAKE_PMCORE_WITHOUT_MYSLEEP,
                                                    Binding::kExportMissing, true, false, "Read API Fail"},
                                           BindCase{"Missing", "/nonexistent/libPmcore.so", Binding::kLoadFailed, false,
                                                    false, "Load libPmcore.so Fail"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls straight through the bound pointers into the fake library; the reading starts at -100 so
// the check shows g_getPower really wrote -20.
TEST(BindingTheLibrary, CallsTheBoundFunctions) {
  kestrel_test::ResetProgramState();
  ASSERT_EQ(kestrel::BindLibrary(FAKE_PMCORE), Binding::kBound);
  double reading = -100.0;
  g_mySleep(1);
  EXPECT_TRUE(g_getPower(0, 1, 2442, &reading));
  EXPECT_EQ(reading, -20.0);
  // Resets again because this plain test has no TearDown to do it.
  kestrel_test::ResetProgramState();
}

// The load-failure text always names libPmcore.so, even when a full path is passed in.
TEST(BindingFailureText, NamesTheFileThatDidNotLoad) {
  EXPECT_EQ(kestrel::BindingFailureText(Binding::kLoadFailed), "Load libPmcore.so Fail");
  EXPECT_EQ(kestrel::BindingFailureText(Binding::kLoadFailed, "/opt/kvt/libPmcore.so"), "Load libPmcore.so Fail");
  EXPECT_EQ(kestrel::BindingFailureText(Binding::kExportMissing), "Read API Fail");
}

}  // namespace
