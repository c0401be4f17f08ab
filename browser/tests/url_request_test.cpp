// URL requests outside a page: which URLs are read at all.
#include <gtest/gtest.h>

#include <fstream>

#include "browser/host_environment.h"
#include "browser/url_request.h"
#include "testsupport/temp_dir.h"

namespace lumora {
namespace {

TEST(UrlRequest, FileUrlsAreReadOnlyInsideTheInstallFolder) {
  testsupport::TempDir install("lumora-install");
  testsupport::TempDir elsewhere("lumora-elsewhere");
  std::ofstream(install / "data.txt") << "inside";
  std::ofstream(elsewhere / "data.txt") << "outside";
  const std::string folder = install.path().string();
  UrlRequest request;
  request.mayReadFile = [folder](const std::string& url) { return IsFrontEndUrl(url, folder); };
  request.url = "file://" + (install / "data.txt").string();
  EXPECT_TRUE(RunUrlRequest(request));
  request.url = "file://" + (elsewhere / "data.txt").string();
  EXPECT_FALSE(RunUrlRequest(request));
  request.url = "file://" + (install / "missing.txt").string();
  EXPECT_FALSE(RunUrlRequest(request));
  // Other schemes than HTTP, HTTPS and files are never tried.
  request.url = "ftp://127.0.0.1/data.txt";
  EXPECT_FALSE(RunUrlRequest(request));
  request.url = "not a url";
  EXPECT_FALSE(RunUrlRequest(request));
}

}  // namespace
}  // namespace lumora
