#pragma once
// A contactless card as the simulated reader sees it in its field.
#include <cstdint>
#include <vector>

namespace sim {

struct Card {
  // NFCID1 in wire order: 4 bytes (single size) or 7 bytes (double size).
  std::vector<std::uint8_t> uid;
  // True for an ISO/IEC 14443-4 card: it answers with an ATS after selection.
  bool ats = false;

  friend bool operator==(const Card&, const Card&) = default;
};

}  // namespace sim
