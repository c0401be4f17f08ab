/*
 * Takes a course's display name and two identities from its description file, and par and handicap
 * from its score card. The name and the identities resolve the request to a path on disk and read
 * it through the platform layer, while the score card goes through the archive code's text reader.
 * DefaultScoreCard has to run before ReadScoreCard, which overwrites only the values it reads.
 */
#include "converter/course_input/course_description.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "converter/archive/archive_files.h"
#include "converter/course_input/text_scan.h"
#include "platform/files.h"

namespace holtmere {

namespace {

std::filesystem::path RequestFile(const ConvertRequest* file) {
  const std::string path = platform::JoinPath(file->folder, file->name);
  if (auto resolved = platform::ResolveCaseInsensitive(path)) return *resolved;
  return path;
}

}  // namespace

bool ReadCourseName(const ConvertRequest* file, char* name, size_t nameSize) {
  if (!file || !name || nameSize == 0) return false;
  platform::TextFileReader reader;
  if (!reader.Open(RequestFile(file))) return false;

  char line[256] = {};
  char piece[256];
  for (int i = 0; i < 22; ++i) {
    if (!reader.ReadLine(piece, sizeof piece)) break;  // the last line read stands
    std::memcpy(line, piece, sizeof line);
  }
  reader.Close();

  size_t length = std::strlen(line);
  // Only a line end is taken off: a last line without one keeps its last
  // character.
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  // One caret at most is removed, so "Caret^^" becomes "Caret^".
  if (length > 0 && line[length - 1] == '^') line[--length] = '\0';

  std::string result(line, length);
  result += " 2001";
  // One byte is kept for the terminator, and the cut may take the suffix: with nameSize 8, "Test
  // Course 2001" becomes "Test Co".
  if (result.size() >= nameSize) result.resize(nameSize - 1);
  std::memcpy(name, result.c_str(), result.size() + 1);
  return true;
}

bool MakeCourseGuids(const ConvertRequest* file, platform::GUID* course, platform::GUID* library) {
  if (!file || !course || !library) return false;
  const std::optional<std::string> text = platform::ReadTextFile(RequestFile(file));
  if (!text) return false;
  uint8_t c[16];
  uint8_t l[16];
  std::memset(c, 0x00, sizeof c);
  std::memset(l, 0x01, sizeof l);
  for (size_t i = 0; i < text->size(); ++i) {
    const uint8_t ch = uint8_t((*text)[i]);
    // Position 16 wraps round to byte 0 again. A file holding just "A" (0x41) gives course byte 0
    // the value 0x41 and library byte 0 the value 0x01 + 0x41 + 1 = 0x43.
    c[i % 16] = uint8_t(c[i % 16] + ch);
    l[i % 16] = uint8_t(l[i % 16] + ch + 1);
  }
  *course = platform::GuidFromBytes(c);
  *library = platform::GuidFromBytes(l);
  return true;
}

void DefaultScoreCard(int* par, int* handicap) {
  for (int i = 0; i < kHoleCount; ++i) {
    par[i] = 4;
    handicap[i] = i + 1;
  }
}

void ReadScoreCard(const ConvertRequest* file, int* par, int* handicap) {
  if (!file || !par || !handicap) return;
  TextFile* text = OpenTextFile(file, false);
  if (!text) return;
  while (const char* line = ReadLine(text)) {
    std::string word;
    const char* rest = nullptr;
    if (!scan::FirstWord(line, &word, &rest)) continue;
    int* values = word == "PAR" ? par : word == "HANDICAP" ? handicap : nullptr;
    if (!values) continue;
    // The numbers run on across lines until 18 are read; the rest of the
    // line that holds the 18th is ignored.
    std::string current = rest;
    int count = 0;
    // After "PAR 3 4 5" count is 3 and the next line fills values[3] onwards. A line that does not
    // start with a number adds nothing, so a HANDICAP line met here is skipped, not acted on.
    for (;;) {
      scan::Fields fields(current.c_str());
      int value = 0;
      while (count < kHoleCount && fields.Int(&value)) values[count++] = value;
      if (count == kHoleCount) break;
      const char* next = ReadLine(text);
      if (!next) break;
      current = next;
    }
    if (count < kHoleCount) break;  // the file ended while numbers were read
  }
  CloseTextFile(text);
}

}  // namespace holtmere
