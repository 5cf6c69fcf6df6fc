#pragma once

namespace quarn {

// Keeps devices behind PCI bridges from writing to memory between the firmware's exit and the kernel's set-up of the
// IOMMU, by turning off bus mastering in every bridge. Best effort.
void pci_dma_stop();

}  // namespace quarn
