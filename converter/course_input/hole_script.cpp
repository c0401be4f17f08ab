#include "converter/course_input/hole_script.h"

#include <cstdio>
#include <cstring>

#include "converter/archive/archive_files.h"
#include "converter/state/conversion_tables.h"
#include "converter/course_input/text_scan.h"
#include "outside/utils/debug_log.h"

namespace holtmere {

namespace {

void Debug(const std::string& text) {
  TypedDebugStrings::GetInstance().Log(TypedDebugStrings::File, text.c_str());
}

// The text after the last backslash (the whole text when there is none).
std::string AfterLastBackslash(const std::string& text) {
  const size_t slash = text.rfind('\\');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

void UpperCase(std::string* text) {
  for (char& c : *text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
}

// "%s %s %f %s": object word, texture word, scale, optional fourth word.
void ObjectLine(const char* text) {
  scan::Fields fields(text);
  std::string objectWord, textureWord, fourth;
  float scale = 0.0f;
  int read = 0;
  if (fields.Word(&objectWord)) {
    ++read;
    if (fields.Word(&textureWord)) {
      ++read;
      if (fields.Float(&scale)) {
        ++read;
        if (fields.Word(&fourth)) ++read;
      }
    }
  }
  if (read != 3 && read != 4) return;

  const int code = LookupObjectKeyword(objectWord.c_str());
  if (code < 0 || code >= kObjectCodes) {
    Debug("hole description: object code " + std::to_string(code) + " of \"" + objectWord +
          "\" is outside the object table; line ignored");
    return;
  }
  ObjectEntry& entry = g_objectTable[code];
  UpperCase(&textureWord);

  const size_t dot = textureWord.find('.');
  if (dot != std::string::npos) {
    entry.textureRow = FindTextureName(AfterLastBackslash(textureWord.substr(0, dot)).c_str());
  } else if (textureWord == "NULL") {
    entry.textureRow = 0;
    return;
  } else {
    entry.textureRow = FindTextureName(AfterLastBackslash(textureWord).c_str());
    const int k = LookupObjectKeyword(textureWord.c_str()) & 0xFF;
    if (k != 0) {
      if (k < kObjectCodes) {
        entry.textureRow = g_objectTable[k].textureRow;
      } else {
        Debug("hole description: texture code " + std::to_string(k) + " of \"" + textureWord +
              "\" is outside the object table");
      }
    }
  }
  entry.scale = scale;
}

// "%f %d %s %f %f": only the third field, the panorama base name, is used.
void PanoramaLine(const char* text) {
  if (g_panorama.seen) return;
  g_panorama.seen = true;
  scan::Fields fields(text);
  float f = 0.0f;
  int d = 0;
  std::string base;
  if (!fields.Float(&f) || !fields.Int(&d) || !fields.Word(&base)) return;

  for (int i = 1; i <= 31; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", i);
    const std::string name = base + number;
    if (name.size() >= size_t(PanoramaTable::kNameSize)) {
      Debug("hole description: panorama name \"" + name + "\" is too long; panorama list ends");
      return;
    }
    const int row = FindTextureName(name.c_str());
    if (row == 0) return;
    g_textureTable.used[row] = 0;
    // The panorama keeps the row's own name (the line may spell it in
    // another case); it has the same length as the name looked up.
    std::memcpy(g_panorama.names[i - 1], g_textureTable.names[row], name.size() + 1);
    g_panorama.size = g_textureTable.sizes[row];
  }
}

// "%s %d %s": a word, terrain type t (1 to 16) and the texture base.
bool ReadTerrainFields(const char* text, int* t, std::string* base) {
  scan::Fields fields(text);
  std::string word;
  return fields.Word(&word) && fields.Int(t) && fields.Word(base) && *t >= 1 && *t <= 16;
}

// Old courses write terrain texture lines in two forms: the type right after
// the key word ("TEXTURE 1 fair", the fields read from the whole line, the
// key word being the first of them) or a name word first ("TEXTURE FAIRWAY 1
// fair", the fields read from the text after the key word). The whole-line
// form is tried first: it is the reading of the line itself, and a line that
// it reads with a valid type has that type right after the key word, where
// the other form would take it for a name. A line that neither form reads
// with three fields and a type of 1 to 16 is ignored.
void TerrainTextureLine(const char* line, const char* rest) {
  int t = 0;
  std::string base;
  if (!ReadTerrainFields(line, &t, &base) && !ReadTerrainFields(rest, &t, &base)) return;
  const int row = FindTextureName((base + "_texture.bmp").c_str());
  g_objectTable[t].textureRow = row;
  if (row >= 0 && row < kTerrainOwnerRows) {
    if (g_terrainOwner[row] == 0) g_terrainOwner[row] = t;
  }
}

}  // namespace

int LineKey(const std::string& upperWord) {
  if (upperWord.empty()) return 0;
  int key = static_cast<signed char>(upperWord[0]);
  for (char c : upperWord) key += static_cast<signed char>(c);
  return key;
}

void ParseHoleScript(const ConvertRequest* file, bool restricted) {
  if (!file) return;
  TextFile* text = OpenTextFile(file, true);
  if (!text) return;
  while (const char* line = ReadLine(text)) {
    std::string word;
    const char* rest = nullptr;
    if (!scan::FirstWord(line, &word, &rest)) continue;
    const int key = LineKey(word);
    if (key == kKeyEnd) break;
    switch (key) {
      case kKeyObject:
      case kKeyObjectAlt:
        ObjectLine(rest);
        break;
      case kKeyPanorama:
      case kKeyPanoramaAlt:
        PanoramaLine(rest);
        break;
      case kKeyTerrainTexture:
        TerrainTextureLine(line, rest);
        break;
      case kKeyFullOnly:
        (void)restricted;  // accepted in the full pass; it sets nothing
        break;
      default:
        break;
    }
  }
  CloseTextFile(text);
}

}  // namespace holtmere
