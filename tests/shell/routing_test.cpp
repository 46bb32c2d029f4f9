// How the shell reads page requests: percent-decoding, IPC command paths,
// asset URLs, Range headers, content types and rejection bodies.
#include <gtest/gtest.h>

#include "shell/asset_scope.h"
#include "shell/byte_range.h"
#include "shell/ipc_route.h"
#include "shell/mime_types.h"
#include "shell/percent_decoding.h"

namespace shell {
namespace {

// Feeds literal URLs, paths and header values to the functions that read page requests and
// compares what they return. The decoding and path functions refuse bad input with a result that
// tests false, which differs from a successful empty string. Range parsing works another way: it
// answers with a kind, and only a partial range carries positions to check. The tests share no
// state, so each can be changed alone.
TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  EXPECT_EQ(percent_decode("a%20b%2Fc%2fd"), "a b/c/d");
  EXPECT_EQ(percent_decode("%E5%BD%95"), "\xE5\xBD\x95");
  // A plus sign stays a plus; it is not read as a blank, as form decoding would do.
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode(""), "");
  // An escape needs two hex digits after the percent sign. One broken escape refuses the whole
  // text, even when valid characters precede it.
  for (const char* bad : {"%", "%2", "%zz", "a%2", "%G0", "abc%"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}

TEST(IpcRoute, CommandNamesComeOnlyFromTheIpcPath) {
  EXPECT_EQ(ipc_command_from_path("/__ipc__/app_info"), "app_info");
  EXPECT_EQ(ipc_command_from_path("/__ipc__/window.set_size"), "window.set_size");
  // The name is decoded before it is returned: %61 is the letter a.
  EXPECT_EQ(ipc_command_from_path("/__ipc__/%61pp_info"), "app_info");
  // A trailing blank survives: the dispatcher then finds no such command.
  EXPECT_EQ(ipc_command_from_path("/__ipc__/app_info%20"), "app_info ");
  // The prefix must open the path and a name must follow it. A slash, a zero byte or a line break
  // is refused even when it arrives as an escape, so the check has to look at the decoded name.
  for (const char* bad : {"/__ipc__/", "/__ipc__", "/index.html", "/__ipc__/a%2Fb", "/__ipc__/a%00", "/__ipc__/%zz",
                          "/__ipc__/a%0Ab", "/x/__ipc__/app_info"})
    EXPECT_FALSE(ipc_command_from_path(bad)) << bad;
}

TEST(IpcRoute, PagePathsBelongToOurOriginOnly) {
  EXPECT_EQ(page_path_from_url("app://localhost/index.html?view=main#x"), "/index.html");
  // A URL with no path counts as the root page.
  EXPECT_EQ(page_path_from_url("app://localhost"), "/");
  EXPECT_EQ(page_path_from_url("app://localhost/__ipc__/a"), "/__ipc__/a");
  // Matching the start of the text is not enough: the host must end right after localhost, and a
  // port makes it another origin.
  EXPECT_FALSE(page_path_from_url("app://localhostevil/index.html"));
  EXPECT_FALSE(page_path_from_url("app://localhost:80/index.html"));
  EXPECT_FALSE(page_path_from_url("https://localhost/index.html"));
  EXPECT_TRUE(is_own_page_url("app://localhost/index.html?view=shot"));
  EXPECT_FALSE(is_own_page_url("app://localhost.evil/"));
  EXPECT_FALSE(is_own_page_url("http://localhost/"));
  EXPECT_FALSE(is_own_page_url("about:blank"));
}

TEST(IpcRoute, RawBodiesAreOctetStreamsAndRejectionsAreJsonStrings) {
  EXPECT_TRUE(is_raw_body_content_type("application/octet-stream"));
  // Case and parameters after the semicolon do not matter, but the type itself must match in full,
  // as octet-streamx below shows.
  EXPECT_TRUE(is_raw_body_content_type("Application/Octet-Stream; x=1"));
  EXPECT_FALSE(is_raw_body_content_type("application/json"));
  EXPECT_FALSE(is_raw_body_content_type("application/octet-streamx"));
  EXPECT_FALSE(is_raw_body_content_type(""));

  EXPECT_EQ(rejection_body("当前没有在录制"), "\"当前没有在录制\"");
  EXPECT_EQ(rejection_body("a \"q\" \\ \n</script>"), R"("a \"q\" \\ \n</script>")");
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, and the
  // rest of the message survives.
  EXPECT_EQ(rejection_body("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
  EXPECT_EQ(command_not_found_message("x"), "Command x not found");
}

TEST(AssetUrl, TheWholePathIsOneEncodedComponent) {
  EXPECT_EQ(asset_path_from_url("asset://localhost/%2FUsers%2Fa%2FMy%20File.png"), "/Users/a/My File.png");
  // The query and fragment have to be cut off before decoding. Here %23 becomes the # in "clip
  // #1.mp4"; decoding first would take that # for the start of a fragment and lose the rest of the
  // name.
  EXPECT_EQ(asset_path_from_url("asset://localhost/%2Fv%2Fclip%20%231.mp4?t=3#frag"), "/v/clip #1.mp4");
  // Slashes left unencoded, and a path without its leading slash, still work.
  EXPECT_EQ(asset_path_from_url("asset://localhost//home/a/b.jpg"), "/home/a/b.jpg");
  EXPECT_EQ(asset_path_from_url("asset://localhost/home/a/b.jpg"), "/home/a/b.jpg");
  // Decoding does not resolve dot segments; the caller receives them as they were written.
  EXPECT_EQ(asset_path_from_url("asset://localhost/%2Fa%2F..%2F..%2Fetc%2Fpasswd"), "/a/../../etc/passwd");
  for (const char* bad : {"asset://localhost/", "asset://other/%2Fa", "app://localhost/%2Fa", "asset://localhost/%2Fa%00b",
                          "asset://localhost/%2", "file:///etc/passwd"})
    EXPECT_FALSE(asset_path_from_url(bad)) << bad;
}

TEST(ByteRange, HeadersAgainstAFileSize) {
  using K = ByteRange::Kind;
  // Both first and last are inclusive. They are compared only for partial rows, so the zeros in
  // the other rows are fillers.
  struct Case {
    const char* header;
    std::uint64_t size;
    K kind;
    std::uint64_t first, last;
  };
  // A header that is malformed, uses another unit or lists several ranges yields whole, as if it
  // were absent. A well-formed range that covers no byte of the file yields unsatisfiable. For a
  // suffix the count runs back from the end: -10 of 100 bytes starts at 100 - 10 = 90 and ends at
  // 99.
  const Case cases[] = {
      {"", 100, K::whole, 0, 0},
      {"bytes=0-", 100, K::partial, 0, 99},
      {"bytes=0-0", 100, K::partial, 0, 0},
      {"bytes=10-19", 100, K::partial, 10, 19},
      {"bytes=90-500", 100, K::partial, 90, 99},     // end clamped
      {"bytes=99-", 100, K::partial, 99, 99},
      {"bytes=-10", 100, K::partial, 90, 99},        // suffix
      {"bytes=-500", 100, K::partial, 0, 99},        // suffix longer than the file
      {"Bytes = 5 - 6", 100, K::partial, 5, 6},      // case and blanks
      {"bytes=100-", 100, K::unsatisfiable, 0, 0},   // starts at the end
      {"bytes=200-300", 100, K::unsatisfiable, 0, 0},
      {"bytes=-0", 100, K::unsatisfiable, 0, 0},
      {"bytes=0-", 0, K::unsatisfiable, 0, 0},       // nothing to send from an empty file
      {"bytes=-5", 0, K::unsatisfiable, 0, 0},
      {"bytes=5-4", 100, K::whole, 0, 0},            // invalid: ignored
      {"bytes=0-1,5-6", 100, K::whole, 0, 0},        // several ranges: ignored
      {"items=0-5", 100, K::whole, 0, 0},
      {"bytes=a-b", 100, K::whole, 0, 0},
      {"bytes=-", 100, K::whole, 0, 0},
      {"bytes=99999999999999999999-", 100, K::whole, 0, 0},  // overflow
  };
  for (const auto& c : cases) {
    ByteRange r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == K::partial) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
      // Both ends count, so 10-19 is 19 - 10 + 1 = 10 bytes.
      EXPECT_EQ(r.length(), c.last - c.first + 1) << c.header;
    }
  }
  EXPECT_EQ(content_range(parse_byte_range("bytes=10-19", 100), 100), "bytes 10-19/100");
  // With no range to name, a star takes its place and only the file size is given.
  EXPECT_EQ(content_range(parse_byte_range("bytes=100-", 100), 100), "bytes */100");
}

TEST(MimeTypes, ByExtension) {
  EXPECT_EQ(mime_type_for_path("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for_path("/assets/index-X.js"), "text/javascript; charset=utf-8");
  // The extension is compared without regard to case.
  EXPECT_EQ(mime_type_for_path("/a/b.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for_path("/v/clip.MP4"), "video/mp4");
  EXPECT_EQ(mime_type_for_path("/v/clip.mov"), "video/quicktime");
  EXPECT_EQ(mime_type_for_path("/p/shot.png"), "image/png");
  EXPECT_EQ(mime_type_for_path("/t/x.jpg"), "image/jpeg");
  EXPECT_EQ(mime_type_for_path("/f/a.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for_path("/noext"), "application/octet-stream");
  // Only a dot in the last path component starts an extension; the one in dir.d does not.
  EXPECT_EQ(mime_type_for_path("/dir.d/noext"), "application/octet-stream");
  EXPECT_EQ(mime_type_for_path("/trailing."), "application/octet-stream");
}

}  // namespace
}  // namespace shell
