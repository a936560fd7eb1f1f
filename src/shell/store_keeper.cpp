#include "src/shell/store_keeper.hpp"

#include "shared/log.hpp"
#include "src/shell/store_file.hpp"
#include "src/shell/store_location.hpp"

namespace vesper::shell {
namespace {

const char* const log_target = "vesper_client::shell";

}  // namespace

StoreKeeper StoreKeeper::open(std::string_view application_name) {
  auto file = store_file_path(application_name, process_environment);
  if (!file) log::get(log_target)->error("No home folder: settings will not be kept");
  return open_file(std::move(file));
}

StoreKeeper StoreKeeper::open_file(std::optional<std::filesystem::path> file) {
  StoreKeeper keeper;
  if (!file) return keeper;
  const auto log = log::get(log_target);
  if (const std::size_t removed = remove_unfinished_saves(*file); removed > 0) {
    log->info("Removed {} temporary file(s) left by a save that did not finish", removed);
  }
  auto loaded = load_store_file(*file);
  if (!loaded) {
    // Replacing what is there could destroy something that is not ours.
    log->error("Cannot use the settings file, settings will not be kept: {}",
               loaded.error().message);
    return keeper;
  }
  keeper.file_ = std::move(file);
  keeper.store_ = std::move(loaded->store);
  if (loaded->damage.empty()) {
    keeper.written_ = encode_store(keeper.store_);
    return keeper;
  }
  // The damaged file stays beside the new one, so that what could not be read is not lost to the
  // next save. A newer version's file is set aside in the same way, never written over: whatever
  // it holds beyond the entries this version reads stays there as that version wrote it.
  std::string damage;
  for (const auto& problem : loaded->damage) {
    damage += damage.empty() ? "" : "; ";
    damage += problem;
  }
  const bool newer = loaded->newer_version;
  const char* const what = newer ? "is from a newer version of Vesper" : "is damaged";
  auto aside = set_aside_store_file(
      *keeper.file_, newer ? SetAsideReason::newer_version : SetAsideReason::damaged);
  if (!aside) {
    log->error(
        "The settings file {} {} ({}) and could not be set aside ({}): it is left as it is and "
        "settings will not be saved",
        keeper.file_->string(), what, damage, aside.error().message);
    keeper.writable_ = false;
    return keeper;
  }
  keeper.original_kept_ = true;
  log->warn("The settings file {} {} ({}); kept the entries {}; set the file aside as {}{}",
            keeper.file_->string(), what, damage, shown_keys(keeper.store_), aside->string(),
            newer ? ", where it is not overwritten" : "");
  keeper.write(true);
  return keeper;
}

void StoreKeeper::set_aside_before_replacing(std::string_view key) {
  if (!file_ || !writable_ || original_kept_) return;
  std::error_code error;
  if (!std::filesystem::exists(*file_, error)) return;  // nothing left to keep
  const auto log = log::get(log_target);
  auto aside = set_aside_store_file(*file_);
  if (!aside) {
    log->error(
        "The settings file {} holds a \"{}\" value that cannot be read, and the file could not "
        "be set aside ({}): it is left as it is and settings will not be saved",
        file_->string(), key, aside.error().message);
    writable_ = false;
    return;
  }
  original_kept_ = true;
  log->warn(
      "The settings file {} holds a \"{}\" value that cannot be read; set the file aside as {}",
      file_->string(), key, aside->string());
  // The file in place is whole again at once, as after other damage.
  write(true);
}

void StoreKeeper::write(bool always) {
  if (!file_ || !writable_) return;
  std::string bytes = encode_store(store_);
  if (!always && bytes == written_) return;
  if (auto written = write_store_file(*file_, bytes); !written) {
    log::get(log_target)->error("Failed to save the settings: {}", written.error().message);
    return;
  }
  written_ = std::move(bytes);
}

}  // namespace vesper::shell
