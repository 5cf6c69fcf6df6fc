// inspect_kernel KERNEL [CODE_SIZE]
//
// Prints the size to which the kernel has to be padded and the size of its code region, or one line that says why it
// cannot be carried and what to do about it.

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "firmware_support/arithmetic.h"
#include "pe_format.h"

namespace quarn {
namespace {

// The kernel is padded to a multiple of this, and its code has to end on one.
constexpr uint64_t granule = 64 * KiB;

// Joins the pieces into one line and throws it; main prints it behind "error: " and exits with 1.
// Numbers appear in hexadecimal with 0x, so 65536 reads 0x10000.
template <typename... Pieces>
[[noreturn]] void refuse(const Pieces&... pieces) {
  std::ostringstream line;
  line << std::hex << std::showbase;
  (line << ... << pieces);
  throw std::runtime_error(line.str());
}

// The kernel's file, opened and measured once. Every read goes through the bounds checks here, and
// all failures end in refuse with a line that names the file.
class kernel_file {
 public:
  explicit kernel_file(const std::string& path) : path_(path) {
    std::error_code error;
    // The error code keeps a failed lookup from throwing its own message; it counts as a file that
    // does not exist.
    if (!std::filesystem::exists(path, error)) refuse(path, " does not exist: set KERNEL to the kernel's file");
    if (!std::filesystem::is_regular_file(path)) refuse(path, " is not a file: set KERNEL to the kernel's file");
    stream_.open(path, std::ios::binary);
    if (!stream_) refuse(path, " cannot be read: check its permissions");
    size_ = std::filesystem::file_size(path);
    if (size_ == 0) refuse(path, " is empty: build the kernel again");
  }

  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }

  // The end is exclusive, so a record may end exactly at the end of the file.
  void require_bytes_up_to(uint64_t end) const {
    if (end > size_) refuse(path_, " is a truncated PE image: copy or build the kernel again");
  }

  // Copies the bytes straight into the record, so Record must be trivially copyable and laid out
  // as in the file. Fields are taken in the host's byte order, which has to be little-endian like
  // the format.
  template <typename Record>
  Record read(uint64_t offset) {
    require_bytes_up_to(offset + sizeof(Record));
    Record record;
    read_bytes(offset, reinterpret_cast<char*>(&record), sizeof(record));
    return record;
  }

  // A file too short for the text simply does not have it. Unlike read, this can therefore probe
  // any file without refusing it.
  bool has_text_at(uint64_t offset, std::string_view text) {
    if (offset + text.size() > size_) return false;
    std::string found(text.size(), '\0');
    read_bytes(offset, found.data(), found.size());
    return found == text;
  }

 private:
  // Callers have already checked the range, so a failure here comes from reading and not from a
  // short file.
  void read_bytes(uint64_t offset, char* bytes, size_t count) {
    stream_.seekg(static_cast<std::streamoff>(offset)).read(bytes, static_cast<std::streamsize>(count));
    if (!stream_) refuse(path_, " cannot be read: check the disk that it is on");
  }

  std::string path_;
  std::ifstream stream_;
  uint64_t size_ = 0;
};

// The address is that of the lowest writable section, and is empty if no section is writable.
struct pe_layout {
  uint64_t size_in_memory;
  std::optional<uint64_t> first_writable;
};

// The kernel is used flat, without moving sections, so each section's bytes must lie in the file
// at the same offset as in memory. A section without file data, such as .bss, is exempt from that
// but must still fit the image.
void check_section(const kernel_file& kernel, const section_header& section, uint32_t size_of_image) {
  if (section.SizeOfRawData != 0) {
    if (section.PointerToRawData != section.VirtualAddress) {
      refuse(kernel.path(), " cannot run flat from its first byte: the section for address ", section.VirtualAddress,
             " lies at file offset ", section.PointerToRawData, "; link it so that the two are equal");
    }
    // Widened first, because two 32-bit fields can wrap: 0xFFFFF000 + 0x2000 would become 0x1000
    // and pass.
    kernel.require_bytes_up_to(uint64_t{section.PointerToRawData} + section.SizeOfRawData);
  }
  if (uint64_t{section.VirtualAddress} + section.VirtualSize > size_of_image) {
    refuse(kernel.path(), " has a section that ends beyond its SizeOfImage: correct the kernel's PE headers");
  }
}

// Nothing for a raw kernel, which may happen to begin with "MZ".
std::optional<pe_layout> read_pe_layout(kernel_file& kernel) {
  if (!kernel.has_text_at(0, "MZ")) return {};
  // In a 4 KiB file an offset of 8 KiB is still below 64 KiB, so the next read reports truncation.
  // An offset of 1 MiB in the same file marks a raw kernel.
  uint64_t offset = kernel.read<dos_header>(0).pe_signature_offset;
  // No PE image keeps its headers that far in. This is a raw kernel's instruction, not a sign of truncation.
  if (offset >= max(kernel.size(), granule)) return {};
  if (kernel.read<uint32_t>(offset) != IMAGE_NT_SIGNATURE) return {};
  offset += sizeof(IMAGE_NT_SIGNATURE);

  const auto coff = kernel.read<coff_header>(offset);
  if (coff.Machine != IMAGE_FILE_MACHINE_ARM64) {
    refuse(kernel.path(), " is a PE image for machine ", coff.Machine, ": build the kernel for AArch64");
  }
  offset += sizeof(coff);

  const auto optional = kernel.read<optional_header>(offset);
  // The declared size must cover at least the 60 bytes that were read.
  if (optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC || coff.SizeOfOptionalHeader < sizeof(optional)) {
    refuse(kernel.path(), " has no PE32+ optional header: build the kernel as a 64-bit image");
  }
  // The section table starts behind the declared size, which is larger than the part that
  // optional_header describes.
  offset += coff.SizeOfOptionalHeader;

  pe_layout layout = {.size_in_memory = optional.SizeOfImage, .first_writable = {}};
  // The offset moves along with i, and read refuses a table that runs past the end of the file.
  for (unsigned i = 0; i < coff.NumberOfSections; ++i, offset += sizeof(section_header)) {
    const auto section = kernel.read<section_header>(offset);
    check_section(kernel, section, optional.SizeOfImage);
    if ((section.Characteristics & IMAGE_SCN_MEM_WRITE) != 0) {
      // Sections may come in any order. Writable ones at 0x30000 and then 0x20000 give 0x20000,
      // and UINT64_MAX stands in until the first is found.
      layout.first_writable = min<uint64_t>(layout.first_writable.value_or(UINT64_MAX), section.VirtualAddress);
    }
  }
  return layout;
}

// The stub enters a kernel at its first byte, so "MZ" and the two bytes behind it are executed.
void check_first_instruction(kernel_file& kernel) {
  constexpr uint32_t encoding_group_bits = 0x9E000000;  // All clear in A64's reserved group.
  // The bytes 4D 5A 00 91 read as 0x91005A4D, which has group bits set and passes. The common 4D
  // 5A 90 00 reads as 0x00905A4D, where they are all clear.
  const auto word = kernel.read<uint32_t>(0);
  if ((word & encoding_group_bits) == 0) {
    refuse(kernel.path(), " is entered at its first byte, but its first word ", word,
           " is no instruction: begin it with the bytes 4D 5A 00 91 and a branch over the PE headers");
  }
}

// Accepts "131072" or "0x20000" for the same value. The whole text has to be a number, so "64K" is
// refused at the K, and so are a sign and an empty text.
uint64_t parse_code_size(std::string_view text) {
  const bool hexadecimal = text.starts_with("0x") || text.starts_with("0X");
  const char* const last = text.data() + text.size();
  uint64_t value = 0;
  // from_chars does not take a 0x prefix, so it is skipped by hand. On overflow it still consumes
  // all digits, which leaves that case to the second check.
  const auto [end, error] = std::from_chars(text.data() + (hexadecimal ? 2 : 0), last, value, hexadecimal ? 16 : 10);
  if (error == std::errc::invalid_argument || end != last) {
    refuse("CODE_SIZE=", text, " is not a number: give it in decimal, or in hexadecimal with 0x");
  }
  if (error != std::errc{} || value > UINT32_MAX) {
    refuse("CODE_SIZE=", text, " does not fit the image's 32-bit fields: give the size of the kernel's code");
  }
  return value;
}

// Zero is tested first because it would pass as a multiple of 64 KiB. Code that fills the whole
// padded kernel is allowed.
void check_code_size(uint64_t code_size, uint64_t padded_size, std::string_view origin, std::string_view remedy) {
  if (code_size == 0) refuse(origin, " is 0: ", remedy);
  if (code_size % granule != 0) refuse(origin, " is ", code_size, ", not a multiple of 64 KiB: ", remedy);
  if (code_size > padded_size) {
    refuse(origin, " is ", code_size, ", beyond the padded kernel's ", padded_size, " bytes: ", remedy);
  }
}

// Refuses known wrong formats first, since a compressed image also begins with "MZ" and would
// otherwise be read as a PE kernel. Then it finds the padded size, and last the code size, which
// is checked against it.
void inspect(const std::string& path, const char* code_size_text) {
  kernel_file kernel(path);
  if (kernel.has_text_at(0, "\177ELF")) refuse(path, " is an ELF file: make it flat with objcopy -O binary");
  if (kernel.has_text_at(0, "MZ") && kernel.has_text_at(4, "zimg")) {
    refuse(path, " is already a compressed image: set KERNEL to the kernel itself");
  }

  const std::optional<pe_layout> pe = read_pe_layout(kernel);
  if (pe) check_first_instruction(kernel);
  // SizeOfImage can exceed the file, for example through .bss: a 100 KiB file with an image size
  // of 150 KiB pads to 192 KiB.
  const uint64_t padded_size = round_up(max(kernel.size(), pe ? pe->size_in_memory : 0), granule);
  if (padded_size > UINT32_MAX) {
    refuse(path, " pads to ", padded_size, " bytes, which does not fit the image's 32-bit fields: make it smaller");
  }

  uint64_t code_size = 0;
  // An explicit size takes precedence over the sections of a PE kernel, and a raw kernel cannot do
  // without one.
  if (code_size_text != nullptr) {
    code_size = parse_code_size(code_size_text);
    check_code_size(code_size, padded_size, "CODE_SIZE", "give the offset at which the kernel's writable data begins");
  } else if (pe) {
    // With no writable section the whole padded kernel counts as code.
    code_size = pe->first_writable.value_or(padded_size);
    check_code_size(code_size, padded_size, "the code size of " + path,
                    "link its first writable section at a multiple of 64 KiB, behind the code");
  } else {
    refuse(path, " is a raw kernel: add CODE_SIZE=n, the offset at which its writable data begins");
  }

  // Printed in decimal, since the hexadecimal format applies only to the stream inside refuse.
  std::cout << padded_size << ' ' << code_size << '\n';
}

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
  try {
    // Inside the try block, so that a usage error is printed and returned like any other refusal.
    if (argc != 2 && argc != 3) quarn::refuse("usage: inspect_kernel KERNEL [CODE_SIZE]");
    quarn::inspect(argv[1], argc == 3 ? argv[2] : nullptr);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}
