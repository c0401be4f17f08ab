// The course picture: the predecessor's picture of a course, fitted into a
// 256 x 256 TGA in the converted folder and named in the converted entry.
#include <filesystem>

#include "legacyconverter/convert/converter.h"
#include "legacyconverter/convert/targa_image.h"
#include "outside/utils/dib.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"

namespace Sablemoor {

void ConverterC::WriteCoursePicture(const std::string& courseKey) {
  CRegistry old(platform::HKEY_LOCAL_MACHINE, kPredecessorCourses, courseKey.c_str());
  std::string picture;
  if (!old.GetString("Picture", picture) || picture.empty()) return;
  const auto found = platform::ResolveCaseInsensitive(picture);
  std::error_code ec;
  if (!found || !std::filesystem::is_regular_file(*found, ec)) return;
  const std::string path = GetConvertedFolder() + "/" + found->stem().string() + ".tga";
  // The converted entry is the one registered for the course's own GUID.
  const GUID course = m_CurrentCourse->HeaderBlock().Header().GetId();
  CRegistry entry(platform::HKEY_LOCAL_MACHINE, "Courses");
  entry.OpenKey(CGUIDUtils::StringFromGUID(course).c_str());
  entry.SetString("Picture", path.c_str());
  CDib dib;
  TargaImageC image;
  if (dib.Load(found->string()) && image.Load(&dib)) {
    image.FitCoursePicture();
    image.Save(path);
  }
}

}  // namespace Sablemoor
