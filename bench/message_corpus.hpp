#pragma once
// A realistic GetMessagesSince answer for the decode benchmark: many messages with varied text
// lengths, a few non-ASCII characters and escapes, and timestamps with and without fractions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/src/types/records.hpp"

namespace vesper::bench {

// Deterministic for a given count, so runs compare across machines and commits.
std::vector<chat::Message> make_messages(std::size_t count);

// The whole CallResponse payload carrying `messages` as a GetMessagesSince answer, encoded with
// the project's writer.
std::string encode_messages_answer(std::uint64_t request_id,
                                   const std::vector<chat::Message>& messages);

}  // namespace vesper::bench
