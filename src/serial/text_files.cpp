#include "korvane/serial/text_files.h"

#include <filesystem>
#include <system_error>

#include "korvane/rtl/class_log.h"
#include "korvane/rtl/variant.h"
#include "korvane/rtl/files.h"

namespace serial {

int StringtoFile(const std::string& astring, const std::string& afilename) {
  try {
    std::string folder = rtl::ExtractFilePath(afilename);
    if (!folder.empty() && !rtl::DirectoryExists(folder) && !rtl::ForceDirectories(folder))
      throw rtl::EFileError("Cannot create folder " + folder);
    rtl::WriteTextFile(afilename, astring);
    return 0;
  } catch (const std::exception& e) {
    rtl::ProcessLog().error("Stringtofile", rtl::Variant(e.what()), rtl::xError);
    return 1;
  }
}

int StringFromFile(std::string& astring, const std::string& afilename) {
  std::error_code ec;
  if (afilename.empty() || !std::filesystem::exists(afilename, ec)) return -1;
  try {
    astring = rtl::ReadTextFile(afilename);
    return 0;
  } catch (...) {  // the helper's contract: a result, never an exception
    return 2;
  }
}

}  // namespace serial
