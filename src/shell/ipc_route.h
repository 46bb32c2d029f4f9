#pragma once
// How an IPC request of a page is read and answered, short of the web view
// itself. Pure; any thread.
//
// A call is a POST to app://localhost/__ipc__/<command>, the command name
// percent-encoded. The body is JSON (the argument object) unless the request's
// Content-Type is application/octet-stream: then it is raw bytes and the
// request's x-* headers travel with it. A successful answer is 200 with JSON or
// bytes; a rejection is an error status whose body is the message as a JSON
// string.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The path part of an app:// URL ("app://localhost/a/b?q" → "/a/b"); nothing
// for another origin.
std::optional<std::string> page_path_from_url(std::string_view url);

// True for a URL of the packaged pages (app://localhost/…).
bool is_own_page_url(std::string_view url);

// The command of an IPC path ("/__ipc__/app_info" → "app_info"); nothing when
// the path is not an IPC path or the name is empty, does not decode, or holds
// a "/" or a control character.
std::optional<std::string> ipc_command_from_path(std::string_view path);

bool is_raw_body_content_type(std::string_view content_type);

// The message as a JSON string literal, broken UTF-8 replaced.
std::string rejection_body(std::string_view message);

std::string command_not_found_message(std::string_view command);
std::string command_not_allowed_message(std::string_view command, std::string_view window_label);

}  // namespace shell
