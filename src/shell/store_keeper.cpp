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
  // next save.
  std::string damage;
  for (const auto& problem : loaded->damage) {
    damage += damage.empty() ? "" : "; ";
    damage += problem;
  }
  auto aside = set_aside_store_file(*keeper.file_);
  if (!aside) {
    log->error(
        "The settings file {} is damaged ({}) and could not be set aside ({}): it is left as it "
        "is and settings will not be saved",
        keeper.file_->string(), damage, aside.error().message);
    keeper.writable_ = false;
    return keeper;
  }
  log->warn("The settings file {} is damaged ({}); kept the entries {}; set the file aside as {}",
            keeper.file_->string(), damage, shown_keys(keeper.store_), aside->string());
  keeper.write(true);
  return keeper;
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
