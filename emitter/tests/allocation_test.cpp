// The factory when memory runs out: the global allocation functions of this
// test program can be told to fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "emitter/telvane.h"
#include "support.h"

namespace {

// Number of allocations to let through before failing; -1 never fails.
thread_local int g_allocations_left = -1;

bool ShouldFail() {
  if (g_allocations_left < 0) return false;
  return g_allocations_left-- == 0;
}

}  // namespace

void* operator new(std::size_t size) {
  if (ShouldFail()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace telvane {
namespace {

TEST(FactoryAllocationTest, FailedAllocationsGiveTheirCodes) {
  test::Home home;
  home.StartUp();
  ComponentFactory* factory = Telvane_GetComponentFactory();
  int32_t error = 0;

  g_allocations_left = 0;  // the object itself
  EXPECT_EQ(factory->CreateComponent(kEmitterId, &error), nullptr);
  EXPECT_EQ(error, kInvalidArgException);

  g_allocations_left = 1;  // the emitter's signer, made while it is built
  EXPECT_EQ(factory->CreateComponent(kEmitterId, &error), nullptr);
  EXPECT_EQ(error, -4);

  g_allocations_left = -1;
  Component* emitter = factory->CreateComponent(kEmitterId, &error);
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(emitter->Release(), 0);
}

}  // namespace
}  // namespace telvane
