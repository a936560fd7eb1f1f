#pragma once
// The window shell's per-application store as the application sees it: keys mapped to texts. The
// shell loads it from its file at start and writes it back when it saves.

#include <map>
#include <optional>
#include <string>

namespace vesper::app {

class KeyValueStore {
 public:
  std::optional<std::string> get(const std::string& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }
  void set(const std::string& key, std::string value) { entries_[key] = std::move(value); }
  void erase(const std::string& key) { entries_.erase(key); }
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
};

}  // namespace vesper::app
