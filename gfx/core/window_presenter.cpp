#include "gfx/core/window_presenter.h"

#include <atomic>

namespace gfx {
namespace {

std::atomic<WindowPresenter> g_presenter{nullptr};
std::atomic<GlWindowFinder> g_glWindowFinder{nullptr};

}  // namespace

WindowPresenter SetWindowPresenter(WindowPresenter presenter) { return g_presenter.exchange(presenter); }

WindowPresenter GetWindowPresenter() { return g_presenter.load(); }

GlWindowFinder SetGlWindowFinder(GlWindowFinder finder) { return g_glWindowFinder.exchange(finder); }

GlWindowFinder GetGlWindowFinder() { return g_glWindowFinder.load(); }

}  // namespace gfx
