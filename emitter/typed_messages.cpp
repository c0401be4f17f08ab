// The typed game messages: join, create, validate, update and final.
#include "emitter/config.h"
#include "emitter/log.h"
#include "emitter/telvane.h"
#include "emitter/xmltext.h"

namespace telvane {
namespace {

// Looks the type up in the configured set at the moment of the call. Constructors are its callers
// here, so a later change of the set does not reach messages that already exist.
bool PresetPriority(const char* type) { return Config().IsHighPriorityType(type); }

}  // namespace

// ---- setup section (join, create)

SetupGameMessage::SetupGameMessage(const char* preset_type) : GameMessage(preset_type) {
  SetPriority(PresetPriority(preset_type));
}

// Empties its own section, then leaves items, trees, header values and the priority flag to the
// base. The preset type survives, but the configured priority is not looked up again.
void SetupGameMessage::Clear() {
  setup_.Clear();
  GameMessage::Clear();
}

void SetupGameMessage::SetSetupItem(const char* name) { setup_.SetItem(name); }
void SetupGameMessage::SetSetupItem(const char* name, double value) { setup_.SetItem(name, value); }
void SetupGameMessage::SetSetupItem(const char* name, int32_t value) { setup_.SetItem(name, value); }
void SetupGameMessage::SetSetupItem(const char* name, const char* value) { setup_.SetItem(name, value); }
// The handle must come from CreateTree on this same message; AddTreeTo reports a bad one through
// error.
void SetupGameMessage::AddSetupTree(int32_t handle, int32_t* error) { AddTreeTo(setup_, handle, error); }

// Appends to out and writes the tags even for an empty section. Both subclasses call it first,
// which puts SETUP ahead of the players.
void SetupGameMessage::WriteSetup(std::string& out) {
  out += "<SETUP>";
  WriteTreeContent(out, setup_);
  out += "</SETUP>";
}

// ---- GameJoinMessage

GameJoinMessage::GameJoinMessage() : SetupGameMessage("GAMEJOIN") {}

// Answers to its own id and to those of its bases. SetupGameMessage, the base shared with
// GameCreateMessage, has no id in the list.
Component* GameJoinMessage::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error,
                         {kMessageId, kHeaderMessageId, kGameMessageId, kGameJoinMessageId});
}

// Ignores the list it is given and builds one with a single entry. GameMessage::WriteXml places
// that entry inside the element of the type, ahead of the message's own items, so the order is
// SETUP, PLAYER, then root items.
void GameJoinMessage::WriteXml(std::string& out, const std::vector<std::string>* /*parts*/) {
  std::vector<std::string> mine(1);
  WriteSetup(mine[0]);
  mine[0] += "<PLAYER>";
  WriteTreeContent(mine[0], player_);
  mine[0] += "</PLAYER>";
  GameMessage::WriteXml(out, &mine);
}

void GameJoinMessage::Clear() {
  player_.Clear();
  SetupGameMessage::Clear();
}

void GameJoinMessage::SetPlayerItem(const char* name) { player_.SetItem(name); }
void GameJoinMessage::SetPlayerItem(const char* name, double value) { player_.SetItem(name, value); }
void GameJoinMessage::SetPlayerItem(const char* name, int32_t value) { player_.SetItem(name, value); }
void GameJoinMessage::SetPlayerItem(const char* name, const char* value) { player_.SetItem(name, value); }
void GameJoinMessage::AddPlayerTree(int32_t handle, int32_t* error) { AddTreeTo(player_, handle, error); }

// ---- GameCreateMessage

GameCreateMessage::GameCreateMessage() : SetupGameMessage("GAMECREATE") {}

Component* GameCreateMessage::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error,
                         {kMessageId, kHeaderMessageId, kGameMessageId, kGameCreateMessageId});
}

// Takes the same path as the join message, but writes one PLAYER element for each named player,
// sorted by name, and none when there are no players.
void GameCreateMessage::WriteXml(std::string& out, const std::vector<std::string>* /*parts*/) {
  std::vector<std::string> mine(1);
  WriteSetup(mine[0]);
  WritePlayers(mine[0], players_);
  GameMessage::WriteXml(out, &mine);
}

void GameCreateMessage::Clear() {
  players_.clear();
  SetupGameMessage::Clear();
}

// This form and the numeric ones end in the text overload below, so the player lookup stands in
// one place.
void GameCreateMessage::SetPlayerItem(const char* player, const char* name) {
  SetPlayerItem(player, name, "");
}
// The string from NumberText lives until the end of the statement, so the pointer is valid
// throughout the call. The value 4.5 is stored as 4.5, and 4.0 as 4. with its point.
void GameCreateMessage::SetPlayerItem(const char* player, const char* name, double value) {
  SetPlayerItem(player, name, NumberText(value).c_str());
}
void GameCreateMessage::SetPlayerItem(const char* player, const char* name, int32_t value) {
  SetPlayerItem(player, name, NumberText(value).c_str());
}
// Player finds the node or makes a new one, and gives null for an invalid name. This happens
// before the item name is checked, so a valid player with the item name -- leaves an empty PLAYER
// element.
void GameCreateMessage::SetPlayerItem(const char* player, const char* name, const char* value) {
  if (InfoTreeNode* node = Player(players_, player)) node->SetItem(name, value);
}
// A new player is made before the handle is checked, so a bad handle reports an error while the
// player stays.
void GameCreateMessage::AddPlayerTree(const char* player, int32_t handle, int32_t* error) {
  // An invalid player name adds nothing and is not an error.
  if (InfoTreeNode* node = Player(players_, player)) return AddTreeTo(*node, handle, error);
  StoreError(error, 0);
}

// ---- GameValidateMessage

GameValidateMessage::GameValidateMessage() : GameMessage("GAMEVALIDATE") {
  SetPriority(PresetPriority("GAMEVALIDATE"));
}

Component* GameValidateMessage::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error,
                         {kMessageId, kHeaderMessageId, kGameMessageId, kGameValidateMessageId});
}

// ---- GameUpdateMessage, GameFinalMessage

GameUpdateMessage::GameUpdateMessage() : GameUpdateMessage("GAMEUPDATE") {}

// GameFinalMessage comes through here with its own type, so its priority is looked up under
// GAMEFINAL and not under GAMEUPDATE.
GameUpdateMessage::GameUpdateMessage(const char* preset_type) : GameMessage(preset_type) {
  SetPriority(PresetPriority(preset_type));
}

Component* GameUpdateMessage::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error,
                         {kMessageId, kHeaderMessageId, kGameMessageId, kGameUpdateMessageId});
}

// Events go out in order of creation inside EVENTLIST, which is written even when there are none.
// The players follow after it, sorted by name.
void GameUpdateMessage::WriteXml(std::string& out, const std::vector<std::string>* /*parts*/) {
  std::vector<std::string> mine(1);
  std::string& part = mine[0];
  part += "<EVENTLIST>";
  for (const auto& event : events_) {
    if (event->Name().empty()) {
      part += "<EVENT>";
    } else {
      part += "<EVENT name=\"";
      // A valid name needs just one letter or digit, so it may also hold quotes or brackets, which
      // would break the attribute if left unescaped.
      part += EscapeAttribute(event->Name());
      part += "\">";
    }
    WriteTreeContent(part, *event);
    part += "</EVENT>";
  }
  part += "</EVENTLIST>";
  WritePlayers(part, players_);
  GameMessage::WriteXml(out, &mine);
}

void GameUpdateMessage::Clear() {
  events_.clear();
  players_.clear();
  GameMessage::Clear();
}

// The handle is the index in events_. Events are only appended, and Clear removes them all at
// once, so a handle holds until then; afterwards counting restarts at 0.
int32_t GameUpdateMessage::CreateEvent(const char* name) {
  if (!IsValidName(name)) return -1;
  // The list itself changes here, not the content of a node, so the edit is noted by hand.
  // Otherwise GetXml could return the text kept from before.
  NoteMessageEdit();
  events_.push_back(std::make_unique<InfoTreeNode>(name));
  return static_cast<int32_t>(events_.size() - 1);
}

void GameUpdateMessage::SetEventItem(int32_t event, const char* name, int32_t* error) {
  SetEventItem(event, name, "", error);
}
void GameUpdateMessage::SetEventItem(int32_t event, const char* name, double value, int32_t* error) {
  SetEventItem(event, name, NumberText(value).c_str(), error);
}
void GameUpdateMessage::SetEventItem(int32_t event, const char* name, int32_t value, int32_t* error) {
  SetEventItem(event, name, NumberText(value).c_str(), error);
}
// With two events, handles 0 and 1 pass, while 2 and -1 fail and change nothing. An item name that
// SetItem ignores is not reported: error still becomes 0.
void GameUpdateMessage::SetEventItem(int32_t event, const char* name, const char* value, int32_t* error) {
  if (event < 0 || static_cast<size_t>(event) >= events_.size())
    return Fail(error, kInvalidHandleException, "Invalid event handle");
  events_[static_cast<size_t>(event)]->SetItem(name, value);
  StoreError(error, 0);
}

// The event is checked first, so when both handles are bad the error names the event. AddTreeTo
// then checks the tree and stores the outcome, including 0 on success.
void GameUpdateMessage::AddEventTree(int32_t event, int32_t handle, int32_t* error) {
  if (event < 0 || static_cast<size_t>(event) >= events_.size())
    return Fail(error, kInvalidHandleException, "Invalid event handle");
  AddTreeTo(*events_[static_cast<size_t>(event)], handle, error);
}

void GameUpdateMessage::SetPlayerItem(const char* player, const char* name) {
  SetPlayerItem(player, name, "");
}
void GameUpdateMessage::SetPlayerItem(const char* player, const char* name, double value) {
  SetPlayerItem(player, name, NumberText(value).c_str());
}
void GameUpdateMessage::SetPlayerItem(const char* player, const char* name, int32_t value) {
  SetPlayerItem(player, name, NumberText(value).c_str());
}
void GameUpdateMessage::SetPlayerItem(const char* player, const char* name, const char* value) {
  if (InfoTreeNode* node = Player(players_, player)) node->SetItem(name, value);
}
// As with items, a valid new name creates its player first, even if the tree handle then turns out
// to be bad.
void GameUpdateMessage::AddPlayerTree(const char* player, int32_t handle, int32_t* error) {
  // An invalid player name adds nothing and is not an error.
  if (InfoTreeNode* node = Player(players_, player)) return AddTreeTo(*node, handle, error);
  StoreError(error, 0);
}

// Events, players and their XML all come from the update message; the type, its priority and the
// interface ids are what differ.
GameFinalMessage::GameFinalMessage() : GameUpdateMessage("GAMEFINAL") {}

Component* GameFinalMessage::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error,
                         {kMessageId, kHeaderMessageId, kGameMessageId, kGameUpdateMessageId,
                          kGameFinalMessageId});
}

}  // namespace telvane
