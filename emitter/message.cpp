// Message, HeaderMessage, GameMessage and their info trees.
#include <atomic>

#include "emitter/log.h"
#include "emitter/telvane.h"
#include "emitter/xmltext.h"

namespace telvane {
namespace {

// Name and value are escaped separately, as an attribute and as text. An empty value gives a
// self-closing element, so null and "" look the same in the XML.
void AppendItem(std::string& out, const std::string& name, const std::string& value) {
  out += "<INFO name=\"";
  out += EscapeAttribute(name);
  if (value.empty()) {
    out += "\"/>";
    return;
  }
  out += "\">";
  out += EscapeText(value);
  out += "</INFO>";
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsTypeCharacter(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// SetMessageType compares against these exactly, case included, so "header" is accepted while
// "HEADER" is not. The preset constructor does not consult the list.
const char* const kReservedTypes[] = {"HEADER",       "INFO",       "INFOTREE",  "GAMEJOIN",
                                      "GAMECREATE",   "GAMEVALIDATE", "GAMEUPDATE", "GAMEFINAL"};

// Counts every change to any message or info tree; a message keeps its XML
// while the count stands where it was when the XML was written.
std::atomic<uint64_t> g_edits{0};

}  // namespace

// Tree nodes call this without knowing which message shows them, which is why one count serves all
// messages. An edit to one message therefore makes the others rewrite their XML at their next
// GetXml; that costs time but does not change the text. The relaxed order protects the count
// alone, not the message data.
void NoteMessageEdit() { g_edits.fetch_add(1, std::memory_order_relaxed); }

// ---- InfoTreeNode

void InfoTreeNode::SetItem(const char* name) { SetItem(name, ""); }
void InfoTreeNode::SetItem(const char* name, double value) { SetItem(name, NumberText(value).c_str()); }
void InfoTreeNode::SetItem(const char* name, int32_t value) { SetItem(name, NumberText(value).c_str()); }
void InfoTreeNode::SetItem(const char* name, const char* value) {
  // A bad name is dropped without any report to the caller.
  if (!IsValidName(name)) return;
  NoteMessageEdit();
  // Items are appended, so setting the same name twice writes both entries, unlike SetHeaderInfo,
  // which replaces.
  items_.emplace_back(name, value ? value : "");
}

void InfoTreeNode::Clear() {
  NoteMessageEdit();
  name_.clear();
  items_.clear();
  children_.clear();
}

// ---- Message

Component* Message::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {kMessageId});
}

// A missing list or a short one reads as empty, which lets each WriteXml run with no pieces from a
// derived class. The static string keeps the returned reference valid.
const std::string& Message::Part(const std::vector<std::string>* parts, size_t index) {
  static const std::string empty;
  return parts && index < parts->size() ? (*parts)[index] : empty;
}

// Last step of the WriteXml chain: a derived class builds its pieces, passes them up as parts, and
// each base wraps them in its own elements.
void Message::WriteXml(std::string& out, const std::vector<std::string>* parts) {
  AppendElement(out, "ZELLMESSAGE", Part(parts, 0));
}

const char* Message::GetXml() {
  // An unchanged message keeps the text it has.
  const uint64_t edits = g_edits.load(std::memory_order_relaxed);
  // The returned pointer refers to xml_ and holds only until a later call rewrites or clears it.
  if (xml_current_ && xml_edits_ == edits) return xml_.c_str();
  xml_.clear();
  WriteXml(xml_, nullptr);
  // Stores the count read before writing, so an edit noted during the writing makes the next call
  // write again.
  xml_edits_ = edits;
  xml_current_ = true;
  return xml_.c_str();
}

void Message::SetPriority(bool high) {
  NoteMessageEdit();
  high_priority_ = high;
}

void Message::Clear() {
  NoteMessageEdit();
  high_priority_ = false;
  xml_.clear();
  xml_current_ = false;
}

// ---- HeaderMessage

Component* HeaderMessage::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {kMessageId, kHeaderMessageId});
}

void HeaderMessage::WriteXml(std::string& out, const std::vector<std::string>* parts) {
  // Piece 0 goes inside the header element ahead of the items; piece 1 follows after that element
  // is closed.
  std::string header = Part(parts, 0);
  for (const auto& [name, value] : header_items_) AppendItem(header, name, value);
  std::vector<std::string> mine(1);
  AppendElement(mine[0], "HEADER", header);
  mine[0] += Part(parts, 1);
  Message::WriteXml(out, &mine);
}

void HeaderMessage::Clear() {
  NoteMessageEdit();
  header_items_.clear();
  Message::Clear();
}

void HeaderMessage::SetHeaderInfo(const char* name, double value) { SetHeaderInfo(name, NumberText(value).c_str()); }
void HeaderMessage::SetHeaderInfo(const char* name, int32_t value) { SetHeaderInfo(name, NumberText(value).c_str()); }
void HeaderMessage::SetHeaderInfo(const char* name, const char* value) {
  if (!IsValidName(name)) return;
  NoteMessageEdit();
  header_items_[name] = value ? value : "";
}

// ---- GameMessage

GameMessage::GameMessage(const char* preset_type) : message_type_(preset_type), preset_(true) {}

Component* GameMessage::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {kMessageId, kHeaderMessageId, kGameMessageId});
}

void GameMessage::WriteTreeContent(std::string& out, const InfoTreeNode& node) {
  // path_ holds the nodes from the starting node down to this one. If A contains B and B contains
  // A, the inner A is written as an empty element and the recursion stops.
  if (!path_.insert(&node).second) return;  // a node below itself is cut
  for (const auto& [name, value] : node.Items()) AppendItem(out, name, value);
  for (const InfoTreeNode* child : node.Children()) {
    out += "<INFOTREE name=\"";
    out += EscapeAttribute(child->Name());
    out += "\">";
    WriteTreeContent(out, *child);
    out += "</INFOTREE>";
  }
  // Taking the node off again lets the same tree appear in full under several parents; only a node
  // inside itself is cut.
  path_.erase(&node);
}

void GameMessage::WriteXml(std::string& out, const std::vector<std::string>* parts) {
  // Header values are escaped like every other text, so a value can never
  // add elements to a signed message.
  std::string game_id;
  // The product and session IDs are written even when empty, whereas service ID, authorization
  // context and user name are left out. Validate is what reports the missing ones; GetXml does not
  // call it.
  AppendElement(game_id, "LUDARCPRODUCTID", EscapeText(product_id_));
  if (!service_id_.empty()) AppendElement(game_id, "SERVICEID", EscapeText(service_id_));
  std::string game_header;
  AppendElement(game_header, "GAMEID", game_id);
  AppendElement(game_header, "GAMESESSIONID", EscapeText(session_id_));
  if (!authorization_context_.empty())
    AppendElement(game_header, "AUTHORIZATIONCONTEXT", EscapeText(authorization_context_));
  if (!user_name_.empty()) AppendElement(game_header, "USERNAME", EscapeText(user_name_));

  // Piece 0 becomes the start of the header and piece 1 the element after it, matching what
  // HeaderMessage::WriteXml expects.
  std::vector<std::string> mine(2);
  AppendElement(mine[0], "GAMEHEADER", game_header);
  // Content supplied by a derived class comes before the items and trees of root_.
  std::string body = Part(parts, 0);
  path_.clear();
  WriteTreeContent(body, root_);
  AppendElement(mine[1], message_type_, body);
  HeaderMessage::WriteXml(out, &mine);
}

void GameMessage::Clear() {
  NoteMessageEdit();
  // A preset type is fixed at construction and SetMessageType refuses to change it, so it has to
  // survive clearing.
  if (!preset_) message_type_.clear();
  product_id_.clear();
  service_id_.clear();
  authorization_context_.clear();
  session_id_.clear();
  user_name_.clear();
  signature_key_.clear();
  // root_ lets go of its children before trees_ destroys the nodes they point to. Handles given
  // out earlier lapse here, and numbering starts again from 0.
  root_.Clear();
  trees_.clear();
  HeaderMessage::Clear();
}

void GameMessage::Validate(bool authorization_optional, int32_t* error) {
  // Checks run in a fixed order and stop at the first gap, so the caller learns of one missing
  // field at a time.
  if (message_type_.empty()) return Fail(error, kMessageDataException, "Message type has not been set");
  if (product_id_.empty()) return Fail(error, kMessageDataException, "Ludarc product ID has not been set");
  if (session_id_.empty()) return Fail(error, kMessageDataException, "Game session ID has not been set");
  if (authorization_context_.empty() && !authorization_optional)
    return Fail(error, kMessageDataException, "Authorization context has not been set");
  StoreError(error, 0);
}

void GameMessage::SetMessageType(const char* type, int32_t* error) {
  if (preset_) return Fail(error, kMessageTypeException, "Cannot change preset message type");
  // The type becomes an element name in WriteXml, which is why its characters are limited.
  // "GAME_1" passes; "1GAME", "" and null fail.
  bool valid = type != nullptr && IsAsciiLetter(type[0]);
  for (const char* c = type; valid && *c; ++c) valid = IsTypeCharacter(*c);
  if (!valid) return Fail(error, kMessageTypeException, "Message type has invalid format");
  for (const char* reserved : kReservedTypes)
    if (std::string(type) == reserved) return Fail(error, kMessageTypeException, "Cannot set reserved message type");
  // Reached only after all checks, so a refused type leaves the earlier one in place.
  NoteMessageEdit();
  message_type_ = type;
  StoreError(error, 0);
}

void GameMessage::SetLudarcProductID(const char* text) { SetField(product_id_, text); }
void GameMessage::SetServiceID(const char* text) { SetField(service_id_, text); }
void GameMessage::SetAuthorizationContext(const char* text) { SetField(authorization_context_, text); }
void GameMessage::SetGameSessionID(const char* text) { SetField(session_id_, text); }
void GameMessage::SetUserName(const char* text) { SetField(user_name_, text); }
void GameMessage::SetSignatureKey(const char* text) { SetField(signature_key_, text); }

void GameMessage::SetField(std::string& field, const char* text) {
  const char* value = text ? text : "";
  if (field == value) return;  // the emitter fills in empty fields on every send
  NoteMessageEdit();
  field = value;
}

InfoTreeNode* GameMessage::Tree(int32_t handle) {
  // A handle is an index into trees_. The nodes are held through owning pointers, so they stay
  // where they are when trees_ grows, and child links to them remain good.
  if (handle < 0 || static_cast<size_t>(handle) >= trees_.size()) return nullptr;
  return trees_[static_cast<size_t>(handle)].get();
}

int32_t GameMessage::CreateTree(const char* name) {
  // Tree rejects -1, so a caller who ignores a failed creation gets an invalid handle error at the
  // next use.
  if (!IsValidName(name)) return -1;
  NoteMessageEdit();
  trees_.push_back(std::make_unique<InfoTreeNode>(name));
  return static_cast<int32_t>(trees_.size() - 1);
}

void GameMessage::SetTreeItem(int32_t handle, const char* name, int32_t* error) {
  SetTreeItem(handle, name, "", error);
}
void GameMessage::SetTreeItem(int32_t handle, const char* name, double value, int32_t* error) {
  SetTreeItem(handle, name, NumberText(value).c_str(), error);
}
void GameMessage::SetTreeItem(int32_t handle, const char* name, int32_t value, int32_t* error) {
  SetTreeItem(handle, name, NumberText(value).c_str(), error);
}
void GameMessage::SetTreeItem(int32_t handle, const char* name, const char* value, int32_t* error) {
  InfoTreeNode* node = Tree(handle);
  if (node == nullptr) return Fail(error, kInvalidHandleException, "Invalid tree handle");
  // The error result concerns the handle alone: a name that SetItem drops still ends in 0.
  node->SetItem(name, value);
  StoreError(error, 0);
}

void GameMessage::AddTreeChild(int32_t parent, int32_t child, int32_t* error) {
  InfoTreeNode* parent_node = Tree(parent);
  if (parent_node == nullptr) return Fail(error, kInvalidHandleException, "Invalid parent tree handle");
  InfoTreeNode* child_node = Tree(child);
  if (child_node == nullptr) return Fail(error, kInvalidHandleException, "Invalid child tree handle");
  // Loops are not looked for here; WriteTreeContent cuts them when the XML is written.
  parent_node->AddChild(child_node);
  StoreError(error, 0);
}

void GameMessage::SetItem(const char* name) { root_.SetItem(name); }
void GameMessage::SetItem(const char* name, double value) { root_.SetItem(name, value); }
void GameMessage::SetItem(const char* name, int32_t value) { root_.SetItem(name, value); }
void GameMessage::SetItem(const char* name, const char* value) { root_.SetItem(name, value); }

// The handle is looked up in this message's own trees_, so one obtained from another message would
// name a different tree or none.
void GameMessage::AddTreeTo(InfoTreeNode& node, int32_t handle, int32_t* error) {
  InfoTreeNode* tree = Tree(handle);
  if (tree == nullptr) return Fail(error, kInvalidHandleException, "Invalid tree handle");
  node.AddChild(tree);
  StoreError(error, 0);
}

void GameMessage::AddTree(int32_t handle, int32_t* error) { AddTreeTo(root_, handle, error); }

InfoTreeNode* GameMessage::Player(PlayerTable& players, const char* name) {
  if (!IsValidName(name)) return nullptr;
  // Indexing creates an empty slot for a new name, which is filled just below. Later calls with
  // that name return the same node and do not count as an edit. Callers must expect null for a bad
  // name.
  auto& slot = players[name];
  if (!slot) {
    NoteMessageEdit();
    slot = std::make_unique<InfoTreeNode>(name);
  }
  return slot.get();
}

void GameMessage::WritePlayers(std::string& out, const PlayerTable& players) {
  for (const auto& [name, node] : players) {
    if (node->Name().empty()) {
      out += "<PLAYER>";
    } else {
      out += "<PLAYER name=\"";
      out += EscapeAttribute(node->Name());
      out += "\">";
    }
    // Each call leaves path_ as it found it, so one tree can be written under several players.
    WriteTreeContent(out, *node);
    out += "</PLAYER>";
  }
}

}  // namespace telvane
