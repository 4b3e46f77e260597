/*
 * Flattens the linked hub chain into a vector of plain values, front to back, so a test can
 * compare order and content in one step and print a readable mismatch.
 */
#include "SettingsFixture.h"

namespace settingstest {

std::ostream& operator<<(std::ostream& os, const Node& node) {
  return os << "{depth " << node.Depth << ", port " << node.Port << ", \"" << node.Name << "\"}";
}

std::vector<Node> ChainOf(const AppSettings& settings) {
  std::vector<Node> nodes;
  for (const HubModuleEntry* n = settings.HubChain.get(); n; n = n->Next.get())
    nodes.push_back({n->HUBDepth, n->HUBConnectionPortIndex, n->HUBWantUpdateBinFile});
  return nodes;
}

HubInfo MakeHub(uint16_t vid, uint16_t pid, uint16_t fwVer) {
  HubInfo hub{};
  hub.VID = vid;
  hub.PID = pid;
  hub.FWVer = fwVer;
  return hub;
}

} // namespace settingstest
