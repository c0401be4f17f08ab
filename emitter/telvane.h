// Telvane: the game-event emitter the host loads. The host gets the one
// ComponentFactory from Telvane_GetComponentFactory and creates every other
// object through it by type id; it reaches the objects only through their
// tables of virtual operations, so the order of the virtual functions in
// each class is part of the interface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "component.h"

#define TELVANE_API __attribute__((visibility("default")))

namespace telvane {

// Interface ids; ids 1 to 9 and kUniqueIdGeneratorId are also type ids.
enum : int32_t {
  kComponentId = 0,
  kEmitterId = 1,
  kMessageId = 2,
  kHeaderMessageId = 3,
  kGameMessageId = 4,
  kGameJoinMessageId = 5,
  kGameCreateMessageId = 6,
  kGameValidateMessageId = 7,
  kGameUpdateMessageId = 8,
  kGameFinalMessageId = 9,
  kUniqueIdGeneratorId = 98733245,
};

class MessageSigner;

// Records that a message or an info tree changed (see Message::GetXml).
void NoteMessageEdit();

// A named node with ordered (name, value) items and child links. Nodes are
// owned by one message; children are references, duplicates and cycles
// allowed.
class InfoTreeNode {
 public:
  explicit InfoTreeNode(const char* name = nullptr) : name_(name ? name : "") {}

  void SetItem(const char* name);
  void SetItem(const char* name, double value);
  void SetItem(const char* name, int32_t value);
  void SetItem(const char* name, const char* value);
  void AddChild(InfoTreeNode* child) {
    NoteMessageEdit();
    children_.push_back(child);
  }
  void Clear();

  const std::string& Name() const { return name_; }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }
  const std::vector<InfoTreeNode*>& Children() const { return children_; }

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> items_;
  std::vector<InfoTreeNode*> children_;
};

// Root element, priority flag and XML text.
class Message : public Component {
 public:
  Message() = default;
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  ~Message() override = default;

  // Appends this message's XML to `out`; `parts` are the pieces a derived
  // writer hands to its base (missing entries count as empty).
  virtual void WriteXml(std::string& out, const std::vector<std::string>* parts);
  // Rewrites and returns the message's XML text; valid until the next
  // GetXml or Clear.
  virtual const char* GetXml();
  virtual void SetPriority(bool high);
  virtual void Clear();

  bool IsHighPriority() const { return high_priority_; }
  // The text the last GetXml wrote.
  const std::string& LastXml() const { return xml_; }

 protected:
  static const std::string& Part(const std::vector<std::string>* parts, size_t index);

 private:
  bool high_priority_ = false;
  std::string xml_;
  bool xml_current_ = false;  // xml_ was written at edit count xml_edits_
  uint64_t xml_edits_ = 0;
};

// Adds free header items, one per name, written in name byte order.
class HeaderMessage : public Message {
 public:
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  void WriteXml(std::string& out, const std::vector<std::string>* parts) override;
  void Clear() override;

  virtual void SetHeaderInfo(const char* name, double value);
  virtual void SetHeaderInfo(const char* name, int32_t value);
  virtual void SetHeaderInfo(const char* name, const char* value);

 private:
  std::map<std::string, std::string> header_items_;
};

// Players by name, ordered by the bytes of the names.
using PlayerTable = std::map<std::string, std::unique_ptr<InfoTreeNode>>;

// Message type, game header ids, signature key and info trees by handle.
class GameMessage : public HeaderMessage {
 public:
  GameMessage() = default;
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  void WriteXml(std::string& out, const std::vector<std::string>* parts) override;
  void Clear() override;

  virtual void Validate(bool authorization_optional, int32_t* error);
  virtual void SetMessageType(const char* type, int32_t* error);
  virtual void SetLudarcProductID(const char* text);
  virtual void SetServiceID(const char* text);
  virtual void SetAuthorizationContext(const char* text);
  virtual void SetGameSessionID(const char* text);
  virtual void SetUserName(const char* text);
  virtual int32_t CreateTree(const char* name);
  virtual void SetTreeItem(int32_t handle, const char* name, int32_t* error);
  virtual void SetTreeItem(int32_t handle, const char* name, double value, int32_t* error);
  virtual void SetTreeItem(int32_t handle, const char* name, int32_t value, int32_t* error);
  virtual void SetTreeItem(int32_t handle, const char* name, const char* value, int32_t* error);
  virtual void AddTreeChild(int32_t parent, int32_t child, int32_t* error);
  virtual void SetItem(const char* name);
  virtual void SetItem(const char* name, double value);
  virtual void SetItem(const char* name, int32_t value);
  virtual void SetItem(const char* name, const char* value);
  virtual void AddTree(int32_t handle, int32_t* error);
  virtual void SetSignatureKey(const char* text);

  const std::string& MessageType() const { return message_type_; }
  const std::string& LudarcProductID() const { return product_id_; }
  const std::string& ServiceID() const { return service_id_; }
  const std::string& AuthorizationContext() const { return authorization_context_; }
  const std::string& GameSessionID() const { return session_id_; }
  const std::string& UserName() const { return user_name_; }
  const std::string& SignatureKey() const { return signature_key_; }

 protected:
  // Typed messages fix their type at construction.
  explicit GameMessage(const char* preset_type);
  // Writes the node's items and children, cutting cycles.
  void WriteTreeContent(std::string& out, const InfoTreeNode& node);
  // The tree of `handle`, or null when it names none.
  InfoTreeNode* Tree(int32_t handle);
  // Sets a header field (null: empty), noting the edit when it changes.
  static void SetField(std::string& field, const char* text);
  // The player of `name`, made on first use; null for an invalid name.
  static InfoTreeNode* Player(PlayerTable& players, const char* name);
  void WritePlayers(std::string& out, const PlayerTable& players);
  // Appends the tree of `handle` to `node`'s children, or reports it.
  void AddTreeTo(InfoTreeNode& node, int32_t handle, int32_t* error);

 private:
  std::string message_type_;
  std::string product_id_;
  std::string service_id_;
  std::string authorization_context_;
  std::string session_id_;
  std::string user_name_;
  std::string signature_key_;
  bool preset_ = false;
  InfoTreeNode root_;
  std::vector<std::unique_ptr<InfoTreeNode>> trees_;
  std::set<const InfoTreeNode*> path_;
};

// The setup section shared by the join and create messages.
class SetupGameMessage : public GameMessage {
 public:
  void Clear() override;

  virtual void SetSetupItem(const char* name);
  virtual void SetSetupItem(const char* name, double value);
  virtual void SetSetupItem(const char* name, int32_t value);
  virtual void SetSetupItem(const char* name, const char* value);
  virtual void AddSetupTree(int32_t handle, int32_t* error);

 protected:
  explicit SetupGameMessage(const char* preset_type);
  void WriteSetup(std::string& out);

 private:
  InfoTreeNode setup_;
};

class GameJoinMessage : public SetupGameMessage {
 public:
  GameJoinMessage();
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  void WriteXml(std::string& out, const std::vector<std::string>* parts) override;
  void Clear() override;

  virtual void SetPlayerItem(const char* name);
  virtual void SetPlayerItem(const char* name, double value);
  virtual void SetPlayerItem(const char* name, int32_t value);
  virtual void SetPlayerItem(const char* name, const char* value);
  virtual void AddPlayerTree(int32_t handle, int32_t* error);

 private:
  InfoTreeNode player_;
};

class GameCreateMessage : public SetupGameMessage {
 public:
  GameCreateMessage();
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  void WriteXml(std::string& out, const std::vector<std::string>* parts) override;
  void Clear() override;

  virtual void SetPlayerItem(const char* player, const char* name);
  virtual void SetPlayerItem(const char* player, const char* name, double value);
  virtual void SetPlayerItem(const char* player, const char* name, int32_t value);
  virtual void SetPlayerItem(const char* player, const char* name, const char* value);
  virtual void AddPlayerTree(const char* player, int32_t handle, int32_t* error);

 private:
  PlayerTable players_;
};

class GameValidateMessage : public GameMessage {
 public:
  GameValidateMessage();
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
};

class GameUpdateMessage : public GameMessage {
 public:
  GameUpdateMessage();
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  void WriteXml(std::string& out, const std::vector<std::string>* parts) override;
  void Clear() override;

  virtual int32_t CreateEvent(const char* name);
  virtual void SetEventItem(int32_t event, const char* name, int32_t* error);
  virtual void SetEventItem(int32_t event, const char* name, double value, int32_t* error);
  virtual void SetEventItem(int32_t event, const char* name, int32_t value, int32_t* error);
  virtual void SetEventItem(int32_t event, const char* name, const char* value, int32_t* error);
  virtual void AddEventTree(int32_t event, int32_t handle, int32_t* error);
  virtual void SetPlayerItem(const char* player, const char* name);
  virtual void SetPlayerItem(const char* player, const char* name, double value);
  virtual void SetPlayerItem(const char* player, const char* name, int32_t value);
  virtual void SetPlayerItem(const char* player, const char* name, const char* value);
  virtual void AddPlayerTree(const char* player, int32_t handle, int32_t* error);

 protected:
  explicit GameUpdateMessage(const char* preset_type);

 private:
  std::vector<std::unique_ptr<InfoTreeNode>> events_;
  PlayerTable players_;
};

class GameFinalMessage : public GameUpdateMessage {
 public:
  GameFinalMessage();
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
};

// Completes, validates, signs and queues messages and sends the queue to
// the game server or an output file under a send strategy.
class Emitter : public Component {
 public:
  enum Strategy : int32_t { kStandard = 0, kAlways = 1, kTotalMessages = 2, kTotalSize = 3 };

  Emitter();
  int32_t Release() override;
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  ~Emitter() override;

  virtual void Initialize();
  virtual void SendGameMessage(GameMessage* message, int32_t* error);
  virtual void SendMessage(Message* message, int32_t* error);
  virtual void Flush(int32_t* error);
  virtual void SetSendStrategy(int32_t strategy, int32_t threshold);
  virtual void SetSendStrategy(int32_t strategy);
  virtual void SetOutputFile(const char* path);
  virtual void SetServerAddress(const char* address);
  virtual void SetServerTarget(const char* target);
  virtual void SetSignatureKey(const char* key);
  virtual void SetGameID(const char* id);
  virtual void SetServiceID(const char* id);
  virtual void SetAuthorizationContext(const char* context);
  virtual void SetGameSessionID(const char* id);
  virtual void SetUserName(const char* name);

  // Read accessors for the library and its tests (not in the table).
  int32_t QueuedCount();
  std::string QueuedText();
  int32_t SendStrategy() const { return strategy_; }
  int32_t SendStrategyThreshold() const { return threshold_; }

 private:
  // Appends xml to the queue, signed with *key unless key is null.
  void Enqueue(const std::string& xml, bool high_priority, int32_t* error, const std::string* key = nullptr);
  bool ShouldFlush(bool high_priority);
  void FlushToServer(int32_t* error);
  void FlushToFile(int32_t* error);
  void LogQueue();
  bool AppendToFile(const std::string& path);
  void ReportUnsent();

  std::unique_ptr<MessageSigner> signer_;
  int32_t strategy_ = 0;
  int32_t threshold_ = 0;
  std::string output_file_;
  std::string server_address_;
  std::string server_target_;
  std::string signature_key_;
  std::string game_id_;
  std::string service_id_;
  std::string authorization_context_;
  std::string session_id_;
  std::string user_name_;
  std::string queue_;
  std::recursive_mutex queue_lock_;
  int32_t count_queued_ = 0;
  bool initialized_ = false;
  int32_t timeout_ms_ = 0;
};

// Makes 28-digit upper-case hexadecimal ids from the clock, the tick count,
// two addresses and a call counter.
class UniqueIdGenerator : public Component {
 public:
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  // Writes 28 digits and a zero byte; `buffer` holds at least 29 bytes.
  virtual void MakeId(char* buffer);
};

// The one factory; it lives as long as the process, so a host that
// releases it too often cannot make it dangle.
class ComponentFactory : public Component {
 public:
  int32_t Release() override;
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  ~ComponentFactory() override;

  virtual Component* CreateComponent(int32_t type_id, int32_t* error);
  virtual Component* CreateEmitter();
  virtual Component* CreateMessage();
  virtual Component* CreateHeaderMessage();
  virtual Component* CreateGameMessage();
  virtual Component* CreateGameJoinMessage();
  virtual Component* CreateGameCreateMessage();
  virtual Component* CreateGameValidateMessage();
  virtual Component* CreateGameUpdateMessage();
  virtual Component* CreateGameFinalMessage();
  virtual Component* CreateUniqueIdGenerator();

  // Gives the object back to a host after it released it to 0.
  void Revive();
};

}  // namespace telvane

extern "C" {
TELVANE_API telvane::ComponentFactory* Telvane_GetComponentFactory();
TELVANE_API char* Telvane_GetExceptionMessage(char* buffer, int32_t length);
TELVANE_API void Telvane_ReadConfigFile();
TELVANE_API void Telvane_SetLogDirectory(const char* directory);
TELVANE_API void Telvane_SetLogFilename(const char* filename);
TELVANE_API int32_t Telvane_SetLogLevel(int32_t level);
}
