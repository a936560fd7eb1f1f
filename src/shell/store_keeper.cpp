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
  keeper.file_ = std::move(file);
  if (!keeper.file_) return keeper;
  if (auto loaded = read_store_file(*keeper.file_)) {
    keeper.store_ = std::move(*loaded);
    keeper.written_ = encode_store(keeper.store_);
  } else {
    log::get(log_target)
        ->error("Failed to read the stored settings, starting without them: {}",
                loaded.error().message);
  }
  return keeper;
}

void StoreKeeper::write(bool always) {
  if (!file_) return;
  std::string bytes = encode_store(store_);
  if (!always && bytes == written_) return;
  if (auto written = write_store_file(*file_, bytes); !written) {
    log::get(log_target)->error("Failed to save the settings: {}", written.error().message);
    return;
  }
  written_ = std::move(bytes);
}

}  // namespace vesper::shell
