// The emitter: completes, signs and queues messages and sends the queue.
#include <cstdio>

#include "emitter/config.h"
#include "emitter/http.h"
#include "emitter/log.h"
#include "emitter/signer.h"
#include "emitter/state.h"
#include "emitter/telvane.h"

namespace telvane {
namespace {

// Names match exactly, including case. An absent or unknown name falls back to the standard
// strategy, which flushes on high priority only.
int32_t StrategyFromName(const std::string& name) {
  if (name == "ALWAYS") return Emitter::kAlways;
  if (name == "TOTAL_MESSAGE") return Emitter::kTotalMessages;
  if (name == "TOTAL_SIZE") return Emitter::kTotalSize;
  return Emitter::kStandard;
}

const char* SocketErrorText(int32_t error) {
  switch (error) {
    case ClientSocket::kCreateError: return "Socket creation error";
    case ClientSocket::kConnectError: return "Socket connection error";
    case ClientSocket::kCloseError: return "Socket close error";
    case ClientSocket::kSendError: return "Socket transmission error";
    case ClientSocket::kReceiveError: return "Socket receive error";
    case kServerRefused: return "Server refused the messages";
    case kBadTarget: return "Server target holds a control character";
    default: return "Unknown socket error";
  }
}

// The queue as it goes to the log: authorization contexts masked.
std::string MaskAuthorization(const std::string& xml) {
  static const std::string open = "<AUTHORIZATIONCONTEXT>";
  static const std::string close = "</AUTHORIZATIONCONTEXT>";
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t start = xml.find(open, pos);
    // When no opening tag is left, the search for a closing one is skipped and the loop ends.
    const size_t end = start == std::string::npos ? start : xml.find(close, start + open.size());
    if (end == std::string::npos) break;
    out.append(xml, pos, start + open.size() - pos);
    out += kSecretMask;
    // Resuming at the closing tag, not after it, lets the next append copy that tag. The text
    // between the two tags is replaced by the mask.
    pos = end;
  }
  out.append(xml, pos, std::string::npos);
  return out;
}

// A std::string cannot be built from a null pointer, so the setters below pass their argument
// through this.
const char* Text(const char* text) { return text ? text : ""; }

}  // namespace

Emitter::Emitter() : signer_(std::make_unique<MessageSigner>()) {}

Emitter::~Emitter() = default;

Component* Emitter::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {kEmitterId});
}

// An initialized emitter flushes on each Release, not just the last, and before the count drops,
// while the object is surely alive. A flush error is discarded here, and the queue is then kept
// for ReportUnsent.
int32_t Emitter::Release() {
  if (initialized_) {
    TheLog().Line(2, "Emitter: Released");
    int32_t scratch = 0;
    Flush(&scratch);
  }
  // fetch_sub returns the old value, so just one caller sees the count reach 0 and deletes. The
  // result is held in a local because no member may be touched after the delete.
  const int32_t count = count_.fetch_sub(1) - 1;
  if (count == 0) {
    ReportUnsent();
    delete this;
  }
  return count;
}

void Emitter::ReportUnsent() {
  // The lock ends with this function, before Release destroys the mutex along with the object.
  std::lock_guard<std::recursive_mutex> hold(queue_lock_);
  if (queue_.empty()) return;
  // The queue could not be sent: keep it in the output file when there is
  // one, otherwise say in the log what is lost.
  if (!output_file_.empty() && AppendToFile(output_file_)) return;
  TheLog().Line(1, "Emitter: Dropped %d unsent messages, %d bytes", count_queued_,
                static_cast<int>(queue_.size()));
}

// Copies the settings out of the store, so later changes there have no effect until the next call.
// It also empties the queue, the output file and the per-session defaults, so values given to the
// setters must come after it to last.
void Emitter::Initialize() {
  const ConfigStore& config = Config();
  strategy_ = StrategyFromName(config.Get("SendStrategy").value_or(""));
  threshold_ = config.GetInt("SendStrategyThreshold");
  server_address_ = config.Get("ServerAddress").value_or("");
  server_target_ = config.Get("ServerTarget").value_or("");
  game_id_ = config.Get("GameID").value_or("");
  signature_key_ = config.Get("SignatureKey").value_or("");
  timeout_ms_ = config.GetInt("ServerTimeout");
  output_file_.clear();
  service_id_.clear();
  authorization_context_.clear();
  session_id_.clear();
  user_name_.clear();
  {
    std::lock_guard<std::recursive_mutex> hold(queue_lock_);
    queue_.clear();
    count_queued_ = 0;
  }
  Log& log = TheLog();
  log.Line(3, "Emitter: Initialized\n > Send strategy = %d\n > Send strategy threshold = %d", strategy_,
           threshold_);
  log.Line(3, " > Server address = %s\n > Server target = %s", server_address_.c_str(), server_target_.c_str());
  log.Line(3, " > Game ID = %s\n > Signature key = %s", game_id_.c_str(), kSecretMask);
  initialized_ = true;
}

void Emitter::SendGameMessage(GameMessage* message, int32_t* error) {
  if (!initialized_) return Fail(error, kTransmitException, "Emitter has not been initialized");
  if (message == nullptr) return Fail(error, kMessageDataException, "Message type has not been set");
  const bool high = message->IsHighPriority();
  TheLog().Line(2, "Emitter: Sent game message (%s) with %s priority", message->MessageType().c_str(),
                high ? "HIGH" : "LOW");
  // Defaults fill only the fields the message left empty, so its own values win. They are written
  // into the caller's message, and must be in place before Validate and GetXml look at it.
  if (message->SignatureKey().empty()) message->SetSignatureKey(signature_key_.c_str());
  if (message->LudarcProductID().empty()) message->SetLudarcProductID(game_id_.c_str());
  if (message->ServiceID().empty()) message->SetServiceID(service_id_.c_str());
  if (message->AuthorizationContext().empty()) message->SetAuthorizationContext(authorization_context_.c_str());
  if (message->GameSessionID().empty()) message->SetGameSessionID(session_id_.c_str());
  if (message->UserName().empty()) message->SetUserName(user_name_.c_str());

  int32_t validation = 0;
  message->Validate(AuthorizationOptional(), &validation);
  StoreError(error, validation);
  // A message that fails validation is neither signed nor queued; the caller has the validation
  // code.
  if (validation != 0) return;
  std::string xml = message->GetXml();
  // Signing works on the finished XML with the message's own key, which is the emitter's key when
  // the message brought none.
  signer_->Sign(xml, message->SignatureKey());
  Enqueue(xml, message->IsHighPriority(), error);
}

// A plain message goes into the queue as it is: no defaults are filled in, and it is neither
// validated nor signed.
void Emitter::SendMessage(Message* message, int32_t* error) {
  if (!initialized_) return Fail(error, kTransmitException, "Emitter has not been initialized");
  if (message == nullptr) return Fail(error, kMessageDataException, "Message type has not been set");
  const bool high = message->IsHighPriority();
  TheLog().Line(2, "Emitter: Sent message with %s priority", high ? "HIGH" : "LOW");
  Enqueue(message->GetXml(), high, error);
}

void Emitter::Enqueue(const std::string& xml, bool high_priority, int32_t* error) {
  {
    std::lock_guard<std::recursive_mutex> hold(queue_lock_);
    queue_ += xml;
    ++count_queued_;
  }
  // Success is stored first so that a failed flush can overwrite it. In that case the message is
  // still in the queue and goes out with the next successful flush, so sending it again would
  // duplicate it.
  StoreError(error, 0);
  if (ShouldFlush(high_priority)) Flush(error);
}

bool Emitter::ShouldFlush(bool high_priority) {
  bool flush = false;
  switch (strategy_) {
    case kStandard: flush = high_priority; break;
    case kAlways: flush = true; break;
    case kTotalMessages: {
      std::lock_guard<std::recursive_mutex> hold(queue_lock_);
      // The new message is already counted, so a threshold of 10 flushes on the tenth. A
      // high-priority message does not wait for the threshold.
      flush = count_queued_ >= threshold_ || high_priority;
      break;
    }
    case kTotalSize: {
      std::lock_guard<std::recursive_mutex> hold(queue_lock_);
      // The threshold is in units of 1000 bytes: 20 means a flush once the queue holds 20000
      // bytes.
      const uint32_t limit = static_cast<uint32_t>(threshold_) * 1000u;
      flush = static_cast<uint32_t>(queue_.size()) >= limit || high_priority;
      break;
    }
    // A strategy number outside the four known ones does not trigger a flush, even for high
    // priority. The queue then waits for an explicit Flush or a Release.
    default: break;
  }
  TheLog().Line(3, "Emitter: Should %sflush with strategy %d and threshold %d", flush ? "" : "not ", strategy_,
                threshold_);
  return flush;
}

void Emitter::Flush(int32_t* error) {
  if (!initialized_) return Fail(error, kTransmitException, "Emitter has not been initialized");
  // An output file takes the place of the server entirely while its path is set.
  if (!output_file_.empty()) return FlushToFile(error);
  FlushToServer(error);
}

// Reads the queue without locking; both callers already hold queue_lock_.
void Emitter::LogQueue() {
  Log& log = TheLog();
  log.Line(2, " > %d messages, %d bytes", count_queued_, static_cast<int>(queue_.size()));
  // The level is tested first so that the masked copy of the queue is not built when it would not
  // be logged.
  if (log.Level() > 2) log.Chunked(3, " > XML: " + MaskAuthorization(queue_), 80);
}

void Emitter::FlushToServer(int32_t* error) {
  TheLog().Line(2, "Emitter: Flushed queue to game server");
  ServerAddress server;
  if (!ResolveServerAddress(server_address_, server))
    return Fail(error, kTransmitException, "Invalid server address");
  int32_t result = 0;
  {
    // Held during the whole post, so a message added by another thread cannot slip in between
    // sending and clearing and be lost. Such a thread waits until the exchange ends.
    std::lock_guard<std::recursive_mutex> hold(queue_lock_);
    if (!queue_.empty()) {
      LogQueue();
      result = Post(server, server_target_, queue_, timeout_ms_);
    }
    // An empty queue leaves result at 0 and counts as success without contacting the server. After
    // a failed post the queue stays as it was, ready for another try.
    if (result == 0) {
      queue_.clear();
      count_queued_ = 0;
    }
  }
  if (result != 0) return Fail(error, kTransmitException, SocketErrorText(result));
  StoreError(error, 0);
}

// Needs queue_lock_ held by the caller. Append mode adds to what earlier flushes wrote, and binary
// mode keeps the bytes unchanged.
bool Emitter::AppendToFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return false;
  std::fwrite(queue_.data(), 1, queue_.size(), file);
  std::fclose(file);
  return true;
}

void Emitter::FlushToFile(int32_t* error) {
  TheLog().Line(2, "Emitter: Flushed queue to output file (%s)", output_file_.c_str());
  std::lock_guard<std::recursive_mutex> hold(queue_lock_);
  StoreError(error, 0);
  if (queue_.empty()) return;
  LogQueue();
  // Returning before the clear keeps the messages when the file cannot be opened.
  if (!AppendToFile(output_file_)) return Fail(error, kTransmitException, "Error writing to output file");
  queue_.clear();
  count_queued_ = 0;
}

void Emitter::SetSendStrategy(int32_t strategy, int32_t threshold) {
  strategy_ = strategy;
  threshold_ = threshold;
  TheLog().Line(3, "Emitter: Set send strategy %d with threshold %d", strategy, threshold);
}

void Emitter::SetSendStrategy(int32_t strategy) {
  strategy_ = strategy;
  // Without a given threshold, the count strategy waits for 10 messages and the size strategy for
  // 20 x 1000 bytes; the others do not use it.
  threshold_ = strategy == kTotalMessages ? 10 : strategy == kTotalSize ? 20 : 0;
  TheLog().Line(3, "Emitter: Set send strategy %d", strategy);
}

// A null or empty path switches flushing back to the server.
void Emitter::SetOutputFile(const char* path) {
  output_file_ = Text(path);
  TheLog().Line(3, "Emitter: Set output file %s", output_file_.c_str());
}
// Stored as text and resolved only at flush time, so a bad address is reported by the flush and
// not here.
void Emitter::SetServerAddress(const char* address) {
  server_address_ = Text(address);
  TheLog().Line(3, "Emitter: Set server address %s", server_address_.c_str());
}
void Emitter::SetServerTarget(const char* target) {
  server_target_ = Text(target);
  TheLog().Line(3, "Emitter: Set server target %s", server_target_.c_str());
}
void Emitter::SetSignatureKey(const char* key) {
  signature_key_ = Text(key);
  TheLog().Line(3, "Emitter: Set signature key %s", kSecretMask);
}
void Emitter::SetGameID(const char* id) {
  game_id_ = Text(id);
  TheLog().Line(3, "Emitter: Set game ID %s", game_id_.c_str());
}
// This and the next three setters supply defaults for game messages sent later; messages already
// queued keep what they were built with.
void Emitter::SetServiceID(const char* id) {
  service_id_ = Text(id);
  TheLog().Line(3, "Emitter: Set service ID %s", service_id_.c_str());
}
void Emitter::SetAuthorizationContext(const char* context) {
  authorization_context_ = Text(context);
  TheLog().Line(3, "Emitter: Set authorization context %s", kSecretMask);
}
void Emitter::SetGameSessionID(const char* id) {
  session_id_ = Text(id);
  TheLog().Line(3, "Emitter: Set game session ID %s", session_id_.c_str());
}
void Emitter::SetUserName(const char* name) {
  user_name_ = Text(name);
  TheLog().Line(3, "Emitter: Set user name %s", user_name_.c_str());
}

int32_t Emitter::QueuedCount() {
  std::lock_guard<std::recursive_mutex> hold(queue_lock_);
  return count_queued_;
}

// Returns a copy made under the lock, so the caller's text does not change when the queue does.
std::string Emitter::QueuedText() {
  std::lock_guard<std::recursive_mutex> hold(queue_lock_);
  return queue_;
}

}  // namespace telvane
