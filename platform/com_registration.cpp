/*
 * Reads a registration script into a tree of keys and then walks that tree to write or remove
 * registry entries. Parser cuts the text into tokens, substitutes %NAME% in them and builds
 * ScriptRoot trees; ApplyKey and RemoveKey recurse over those trees. Both public functions parse
 * the whole script first, so a syntax error leaves the registry untouched. Applying goes from
 * parent to child, removing from child to parent, because a normal key goes only once it is empty.
 */
#include "platform/com_registration.h"

#include <cctype>
#include <memory>
#include <vector>

#include "platform/guid.h"
#include "platform/registry.h"

namespace platform {
namespace {

// Normal keys go when nothing is left in them, Keep is the script's NoRemove and Force its
// ForceRemove.
enum class Removal { Normal, Keep, Force };

// The text stays as written even for a number; SetValue converts it. Without `present`, a key with
// no default value would look like one with an empty default.
struct ScriptValue {
  bool present = false;
  bool isNumber = false;
  std::string text;
};

struct ScriptKey {
  std::string name;
  Removal removal = Removal::Normal;
  ScriptValue value;  // the default value
  std::vector<std::pair<std::string, ScriptValue>> values;
  std::vector<ScriptKey> subkeys;
};

struct ScriptRoot {
  HKEY root;
  std::vector<ScriptKey> keys;
};

// A recursive-descent parser with one token of lookahead, which it undoes by setting position_
// back.
class Parser {
 public:
  Parser(std::string_view text, const RegistrationSubstitutions& substitutions)
      : text_(text), substitutions_(substitutions) {}

  bool Parse(std::vector<ScriptRoot>* roots, std::string* error) {
    std::string token;
    while (Next(&token)) {
      ScriptRoot root;
      if (token == "HKCR" || token == "HKEY_CLASSES_ROOT") {
        root.root = HKEY_CLASSES_ROOT;
      } else if (token == "HKLM" || token == "HKEY_LOCAL_MACHINE") {
        root.root = HKEY_LOCAL_MACHINE;
      } else if (token == "HKCU" || token == "HKEY_CURRENT_USER") {
        root.root = HKEY_CURRENT_USER;
      } else {
        return Fail(error, "unknown root '" + token + "'");
      }
      // The null stands for the list of values: directly under a root there is no key to hold one,
      // so ParseBlock rejects "val" there.
      if (!Expect("{", error) || !ParseBlock(&root.keys, nullptr, error)) return false;
      roots->push_back(std::move(root));
    }
    // Next returns false both at the end of the text and on a bad token; only failure_ tells the
    // two apart.
    if (!failure_.empty()) return Fail(error, failure_);
    return true;
  }

 private:
  // Reads keys and values up to the closing brace.
  bool ParseBlock(std::vector<ScriptKey>* keys, std::vector<std::pair<std::string, ScriptValue>>* values,
                  std::string* error) {
    std::string token;
    while (true) {
      if (!Next(&token)) return Fail(error, failure_.empty() ? "missing '}'" : failure_);
      // quoted_ belongs to the token just read. A quoted '}' or 'val' is therefore an ordinary key
      // name, while the bare form is syntax.
      if (token == "}" && !quoted_) return true;
      if (token == "val" && !quoted_) {
        std::string name;
        ScriptValue value;
        if (!Next(&name) || !Expect("=", error) || !ParseValue(&value, error)) return Fail(error, "bad value");
        if (!values) return Fail(error, "a value outside a key");
        values->emplace_back(name, value);
        continue;
      }
      ScriptKey key;
      if (!quoted_ && (token == "NoRemove" || token == "ForceRemove")) {
        key.removal = token == "NoRemove" ? Removal::Keep : Removal::Force;
        if (!Next(&token)) return Fail(error, "missing key name");
      }
      if (!quoted_ && (token == "{" || token == "}" || token == "=")) return Fail(error, "missing key name");
      key.name = token;
      // What follows a name may be "=", "{" or already the next key, so the place after the name
      // is remembered before looking. For "A B {", reading "B" after "A" brings the position back
      // here, and "B" is then read again as a key of its own.
      size_t mark = position_;
      std::string after;
      if (Next(&after) && after == "=" && !quoted_) {
        if (!ParseValue(&key.value, error)) return false;
        // With a default value read, the point to return to moves behind it; otherwise the value
        // would be parsed again as keys.
        mark = position_;
        if (!Next(&after)) after.clear();
      }
      if (after == "{" && !quoted_) {
        if (!ParseBlock(&key.subkeys, &key.values, error)) return false;
      } else {
        position_ = mark;
      }
      keys->push_back(std::move(key));
    }
  }

  bool ParseValue(ScriptValue* value, std::string* error) {
    std::string type;
    std::string text;
    if (!Next(&type) || (type != "s" && type != "d")) return Fail(error, "value type must be s or d");
    if (!Next(&text) || !quoted_) return Fail(error, "value text must be quoted");
    value->present = true;
    value->isNumber = type == "d";
    value->text = text;
    return true;
  }

  bool Expect(const char* what, std::string* error) {
    std::string token;
    if (!Next(&token) || token != what || quoted_) return Fail(error, std::string("expected '") + what + "'");
    return true;
  }

  // Returns false so that callers can report and leave in one statement. A later call overwrites
  // the reason of an earlier one.
  static bool Fail(std::string* error, const std::string& reason) {
    if (error) *error = "registration script: " + reason;
    return false;
  }

  // The next token: a brace, '=', a quoted text (substituted) or a bare word.
  bool Next(std::string* token) {
    while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) ++position_;
    if (position_ >= text_.size()) return false;
    quoted_ = false;
    const char c = text_[position_];
    // A braced GUID is a key name, not a block.
    GUID guid;
    // 38 characters are a GUID with its braces. The token starts with a brace but is not equal to
    // "{", so ParseBlock takes it as a name. Near the end of the text substr yields fewer
    // characters.
    if (c == '{' && GuidFromString(text_.substr(position_, 38), &guid)) {
      *token = std::string(text_.substr(position_, 38));
      position_ += 38;
      return true;
    }
    if (c == '{' || c == '}' || c == '=') {
      *token = std::string(1, c);
      ++position_;
      return true;
    }
    std::string raw;
    if (c == '\'') {
      quoted_ = true;
      ++position_;
      while (true) {
        if (position_ >= text_.size()) {
          failure_ = "unterminated quoted text";
          return false;
        }
        if (text_[position_] == '\'') {
          // Two quotes in a row stand for one: 'It''s' gives It's.
          if (position_ + 1 < text_.size() && text_[position_ + 1] == '\'') {
            raw += '\'';
            position_ += 2;
            continue;
          }
          ++position_;
          break;
        }
        raw += text_[position_++];
      }
    } else {
      // A bare word also ends at a brace or "=", so "A=s" gives three tokens without any spaces.
      while (position_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[position_])) &&
             text_[position_] != '{' && text_[position_] != '}' && text_[position_] != '=')
        raw += text_[position_++];
    }
    // Substitution comes after the token's ends are found, so spaces or quotes in a module path
    // cannot split it.
    return Substitute(raw, token);
  }

  // Copies raw to out, replacing each %NAME%. With MODULE set to /a.so, "%MODULE%,1" becomes
  // "/a.so,1", and "5%%" becomes "5%". Inserted text is not scanned again, so a percent sign
  // inside it stays as it is.
  bool Substitute(const std::string& raw, std::string* out) {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        *out += raw[i];
        continue;
      }
      const size_t end = raw.find('%', i + 1);
      if (end == std::string::npos) {
        failure_ = "unmatched '%' in '" + raw + "'";
        return false;
      }
      const std::string name = raw.substr(i + 1, end - i - 1);
      if (name.empty()) {
        *out += '%';
      } else {
        auto found = substitutions_.find(name);
        if (found == substitutions_.end()) {
          failure_ = "no value for %" + name + "%";
          return false;
        }
        *out += found->second;
      }
      // Stands on the closing percent sign; the loop's increment steps past it.
      i = end;
    }
    return true;
  }

  std::string_view text_;
  // Held by reference: the map must outlive the parser.
  const RegistrationSubstitutions& substitutions_;
  size_t position_ = 0;
  // Overwritten by each token that Next reads, so it must be tested before the next one is
  // fetched.
  bool quoted_ = false;
  std::string failure_;
};

// A value the script does not give counts as success and writes nothing. An empty name addresses
// the key's default value.
bool SetValue(HKEY key, const std::string& name, const ScriptValue& value) {
  if (!value.present) return true;
  if (value.isNumber) {
    // Base 0 lets the prefix choose: "16" and "0x10" both give 16, while "010" is octal and gives
    // 8.
    const uint32_t number = static_cast<uint32_t>(std::strtoul(value.text.c_str(), nullptr, 0));
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&number),
                         sizeof number) == ERROR_SUCCESS;
  }
  // The size includes the terminating NUL.
  return RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.text.c_str()),
                       static_cast<uint32_t>(value.text.size() + 1)) == ERROR_SUCCESS;
}

// Writes through error without a null check, so the caller must pass a real string.
bool ApplyKey(HKEY parent, const ScriptKey& key, std::string* error) {
  // The result is ignored, which covers a key that does not exist yet.
  if (key.removal == Removal::Force) RegDeleteKey(parent, key.name.c_str());
  HKEY opened = nullptr;
  if (RegCreateKeyEx(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &opened,
                     nullptr) != ERROR_SUCCESS) {
    *error = "cannot create key '" + key.name + "'";
    return false;
  }
  bool ok = SetValue(opened, "", key.value);
  // After the first failure the remaining writes are skipped, yet control still reaches
  // RegCloseKey below.
  for (const auto& [name, value] : key.values) ok = ok && SetValue(opened, name, value);
  if (!ok) *error = "cannot write a value of key '" + key.name + "'";
  for (const ScriptKey& subkey : key.subkeys) ok = ok && ApplyKey(opened, subkey, error);
  RegCloseKey(opened);
  return ok;
}

// Asking for entry 0 is enough: if there is neither a first subkey nor a first value, there are
// none at all.
bool IsEmpty(HKEY key) {
  char name[512];
  uint32_t size = sizeof name;
  if (RegEnumKeyEx(key, 0, name, &size) == ERROR_SUCCESS) return false;
  // The enumeration takes the buffer size in and may change it, so it is set again.
  size = sizeof name;
  return RegEnumValue(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS;
}

void RemoveKey(HKEY parent, const ScriptKey& key) {
  if (key.removal == Removal::Force) {
    RegDeleteKey(parent, key.name.c_str());
    return;
  }
  HKEY opened = nullptr;
  if (RegOpenKeyEx(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return;
  // Children go first, last one first, so that this key can be found empty afterwards.
  for (auto it = key.subkeys.rbegin(); it != key.subkeys.rend(); ++it) RemoveKey(opened, *it);
  // A NoRemove key keeps its own values too; only its subkeys have been treated.
  if (key.removal == Removal::Keep) {
    RegCloseKey(opened);
    return;
  }
  for (const auto& value : key.values) RegDeleteValue(opened, value.first.c_str());
  if (key.value.present) RegDeleteValue(opened, nullptr);
  // Anything another program put into the key makes this false, and the key stays.
  const bool empty = IsEmpty(opened);
  RegCloseKey(opened);
  if (empty) RegDeleteKey(parent, key.name.c_str());
}

bool ParseScript(std::string_view script, const RegistrationSubstitutions& substitutions,
                 std::vector<ScriptRoot>* roots, std::string* error) {
  std::string reason;
  if (Parser(script, substitutions).Parse(roots, &reason)) return true;
  if (error) *error = reason;
  return false;
}

}  // namespace

bool ApplyRegistrationScript(std::string_view script, const RegistrationSubstitutions& substitutions,
                             std::string* error) {
  std::vector<ScriptRoot> roots;
  if (!ParseScript(script, substitutions, &roots, error)) return false;
  std::string reason;
  for (const ScriptRoot& root : roots)
    for (const ScriptKey& key : root.keys)
      if (!ApplyKey(root.root, key, &reason)) {
        if (error) *error = reason;
        return false;
      }
  return true;
}

// Fails only when the script does not parse; keys that are already gone are passed over.
bool RemoveRegistrationScript(std::string_view script, const RegistrationSubstitutions& substitutions,
                              std::string* error) {
  std::vector<ScriptRoot> roots;
  if (!ParseScript(script, substitutions, &roots, error)) return false;
  for (const ScriptRoot& root : roots)
    for (auto it = root.keys.rbegin(); it != root.keys.rend(); ++it) RemoveKey(root.root, *it);
  return true;
}

}  // namespace platform
