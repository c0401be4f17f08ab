#include "gfx/core/window_presenter.h"

#include <atomic>

namespace gfx {
namespace {

std::atomic<WindowPresenter> g_presenter{nullptr};

}  // namespace

WindowPresenter SetWindowPresenter(WindowPresenter presenter) { return g_presenter.exchange(presenter); }

WindowPresenter GetWindowPresenter() { return g_presenter.load(); }

}  // namespace gfx
