/*
 * Turns the outcome of each open into the next step: write, look at what exists, or refuse with a
 * sentence. A taken name leads to the second open only with `replace`, and AfterOpenExisting then
 * judges what that open found.
 */
#include "preview/PageFile.h"

#include "platform/WindowsErrors.h"
#include "preview/Words.h"

namespace launcher::preview {
namespace {

PageDecision Refused(std::wstring_view file, const std::string& why) {
  return {PageStep::Refuse, "the HTML page is not written: " + Shown(file) + " " + why};
}

}  // namespace

PageDecision AfterCreate(std::wstring_view file, std::uint32_t error, bool replace) {
  if (error == 0) return {PageStep::Write, {}};
  if (error == kErrorFileExists || error == kErrorAlreadyExists) {
    if (replace) return {PageStep::OpenExisting, {}};
    return Refused(file, "is there already (--replace writes over a file)");
  }
  // Errors other than a taken name end here even with `replace`, which only concerns a file that
  // exists.
  return Refused(file, "could not be created (Windows error " + std::to_string(error) + ")");
}

PageDecision AfterOpenExisting(std::wstring_view file, const ExistingPage& existing) {
  // Tested before the folder, since a junction has both attributes and is to be named as a link.
  if (existing.reparsePoint) {
    return Refused(file, "is a link (a reparse point), which the preview never writes through");
  }
  if (existing.folder) return Refused(file, "is a folder");
  if (existing.links > 1) {
    return Refused(file, "has " + std::to_string(existing.links) +
                             " names (hard links), and the page would show under each; delete it "
                             "first");
  }
  return {PageStep::Write, {}};
}

}  // namespace launcher::preview
