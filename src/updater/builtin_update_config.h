#pragma once
// The update configuration compiled into the program: the ordered manifest
// addresses ({channel} stands for the update channel) and the addresses of
// the product's web site and feedback page. Read-only; any thread.
//
// The endpoints name the reserved example domain until the update server is
// set up, so the program reports updating as not configured.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view builtin_update_config = R"json({
  "_说明": "更新地址按顺序尝试，前一个无法访问时使用下一个；{channel} 会替换为 stable 或 beta。保留 http 地址是因为服务器的 443 端口暂时被其他服务占用；更新包带有 Ed25519 签名，客户端校验通过才会安装，被篡改的包无法安装。https 可用后会自动优先使用第一个地址。",
  "endpoints": [
    "https://updates.ombrel.example.com/qelvar/{channel}/latest.json",
    "http://updates.ombrel.example.com/qelvar/{channel}/latest.json"
  ],
  "website": "http://ombrel.example.com",
  "feedback": "http://ombrel.example.com/#faq"
}
)json";

// The text value of a top-level key of the configuration; the empty text when
// the configuration does not parse, the key is absent or its value is not a
// text. Parses the text on every call.
inline std::string update_config_value(std::string_view key) {
  const nlohmann::json config = nlohmann::json::parse(builtin_update_config, nullptr, /*allow_exceptions=*/false);
  if (!config.is_object()) return {};
  const auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace updater
