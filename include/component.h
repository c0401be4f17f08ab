// Reference-counted component base shared by the game-event emitter and the
// login client.
//
// The host reaches every object only through its table of virtual
// operations, so the order of the virtual functions below is part of the
// interface: never move, remove or insert one. Derived interfaces append
// their operations after the destructor.
//
// A concrete class defines QueryInterface (the ids it answers, usually
// through AnswerInterface) and its destructor; everything else is shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

class Component {
 public:
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Slot 0: ignores its arguments and returns -1.
  virtual int32_t Reserved(int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }

  // Slot 1: the count after the atomic increment.
  virtual int32_t AddRef() { return count_.fetch_add(1) + 1; }

  // Slot 2: the count after the atomic decrement. The decrement's own result
  // decides the destruction, so of two threads releasing the last two
  // references exactly one destroys the object.
  virtual int32_t Release() {
    const int32_t count = count_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
  }

  // Slot 3: stores 0 in *error, then returns the object with one more
  // reference when it answers `interface_id`, else null.
  virtual Component* QueryInterface(int32_t interface_id, int32_t* error) = 0;

  // Slot 4: asks the most derived class through the table.
  virtual Component* GetInterface(int32_t interface_id, int32_t* error) {
    return QueryInterface(interface_id, error);
  }

  // Slot 5: whether the object answers `interface_id`; the count is the same
  // afterwards. Id 0 is answered without touching the count.
  virtual bool Supports(int32_t interface_id) {
    if (interface_id == 0) return true;
    int32_t scratch = 0;
    Component* answer = QueryInterface(interface_id, &scratch);
    if (answer == nullptr) return false;
    answer->Release();
    return true;
  }

  // Slot 6: deleting destructor.
  virtual ~Component() = default;

  // Current count, for the library's own checks and tests (not in the table).
  int32_t RefCount() const { return count_.load(); }

 protected:
  Component() = default;

  // Answers id 0 and every id in `ids`: one more reference and the object
  // itself. Always stores 0 in *error first.
  Component* AnswerInterface(int32_t interface_id, int32_t* error,
                             std::initializer_list<int32_t> ids) {
    if (error != nullptr) *error = 0;
    bool answered = interface_id == 0;
    for (int32_t id : ids) answered = answered || id == interface_id;
    if (!answered) return nullptr;
    AddRef();
    return this;
  }

  // Every object starts with the reference that belongs to its constructor.
  std::atomic<int32_t> count_{1};
};
