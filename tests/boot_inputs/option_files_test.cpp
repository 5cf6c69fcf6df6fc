/*
 * Checks how the files named in the load options are read into one block of pages, joined in the
 * order of mention. load calls option_files_load, copies the contents out and gives the pages
 * back. The tests tell three outcomes apart by the outputs: a filled block, EFI_NOT_READY with
 * zeros when there is nothing to load, and an error that leaves the outputs untouched.
 */
#include "boot_inputs/option_files.h"

#include "fake_firmware/fake_volume.h"
#include "memory_allocation/pages.h"

namespace quarn {
namespace {

using std::u16string;

// Neither zero, which an empty result writes, nor a page address, so an untouched output is
// recognisable.
constexpr uint64_t unwritten = 1;

// The FieldsAre matchers below go by position, so the order of these fields matters.
struct load_result {
  EFI_STATUS status;
  uint64_t address = unwritten;
  uint64_t size = unwritten;
  bytes contents;
};

load_result load(fake_firmware& firmware, uint64_t soft_limit = UINT64_MAX, uint64_t hard_limit = UINT64_MAX) {
  load_result result = {};
  // 4 is the length of the option in bytes: two 16-bit characters without the terminator.
  result.status = option_files_load(&firmware.image, u"f=", 4, soft_limit, hard_limit, &result.address, &result.size);
  if (result.status == EFI_SUCCESS) {
    // The copy has to come before the release, as the address is not to be read afterwards.
    result.contents = bytes_at(result.address, result.size);
    pages_release(result.size, result.address);
  }
  return result;
}

TEST(option_files, every_occurrence_names_one_file) {
  // A name is cut off at 255 characters and the search goes on right there, so the f=a that
  // follows without a space is found as a second file.
  const u16string longest(255, u'n');
  // The option matches inside a word, as in leaf=a, but not in upper case. A space, a newline or a
  // null character ends a name, a tab does not. Slashes turn into backslashes and leading ones are
  // dropped. An f= before a space names the unnamed file, whereas one at the very end names
  // nothing.
  const std::pair<u16string, bytes> cases[] = {
      {u"x f=a y f=b", "AB"},
      {u"f=b\nf=a" + u16string(1, u'\0') + u"f=b", "BAB"},
      {u"f=//\\dir/c", "C"},
      {u"f=a\tb", "tab"},
      {u"leaf=a F=b f=", "A"},
      {u"f= f=a f=/", "unnamedAunnamed"},
      {u"f=" + longest + u"f=a", "longA"},
      {u"f=Vol(1)/a f=a f=Vol(1)/dir/c", "a1Ac1"},
      {u"f=Vol(2)/a", "no such volume"},
      {u"f=Vol(0)/ab#6", "A"},        // The node ends without a terminator.
      {u"f=Vol(0)/ab#2", "unnamed"},  // It is shorter than its own header.
      {u"f=empty f=empty", ""},
      {u"g=a", ""},
      {u"f=", ""},
  };
  for (const auto& [options, expected] : cases) {
    fake_firmware firmware;
    const fake_path_parser parser;
    // A path whose volume does not exist is taken as a plain name on our own volume, hence the
    // file called Vol(2)\a.
    const fake_volume own({{u"a", {"A"}},
                           {u"b", {"B"}},
                           {u"dir\\c", {"C"}},
                           {u"a\tb", {"tab"}},
                           {u"", {"unnamed"}},
                           {longest, {"long"}},
                           {u"Vol(2)\\a", {"no such volume"}},
                           {u"empty", {}}});
    const fake_volume other({{u"a", {"a1"}}, {u"dir\\c", {"c1"}}}, 1);
    firmware.set_load_options(options);

    const load_result result = load(firmware);
    EXPECT_EQ(result.contents, expected);
    // Two empty files give the same result as no file at all.
    if (expected.empty()) EXPECT_THAT(result, testing::FieldsAre(EFI_NOT_READY, 0, 0, ""));
    EXPECT_EQ(firmware.console(), "");
    // The path parser is looked up once at most, even if several names start with a volume.
    EXPECT_LE(firmware.count("LocateProtocol"), 1U);
  }
}

TEST(option_files, null_options_are_empty_and_null_outputs_are_refused) {
  fake_firmware firmware;
  // The size claims 100 bytes although no options are set, so the pointer has to be checked as
  // well.
  firmware.image.LoadOptionsSize = 100;
  EXPECT_EQ(load(firmware).status, EFI_NOT_READY);

  uint64_t output = 0;
  EXPECT_EQ(option_files_load(&firmware.image, u"f=", 4, 0, 0, nullptr, &output), EFI_INVALID_PARAMETER);
  EXPECT_EQ(option_files_load(&firmware.image, u"f=", 4, 0, 0, &output, nullptr), EFI_INVALID_PARAMETER);
}

TEST(option_files, the_block_is_replaced_only_when_it_is_full) {
  fake_firmware firmware;
  // 40 and 24 KiB fill the first 64 KiB block exactly. The third file forces a larger block of 128
  // KiB, which the fourth then fills to the end, making two allocations in all.
  const bytes a = pattern(40 * KiB, 1);
  const bytes b = pattern(24 * KiB, 2);
  const fake_volume own({{u"a", {a}}, {u"b", {b}}});
  firmware.set_load_options(u"f=a f=b f=a f=b");
  EXPECT_TRUE(load(firmware).contents == a + b + a + b);
  EXPECT_EQ(firmware.count("AllocatePages"), 2U);
}

TEST(option_files, the_soft_limit_yields_to_the_hard_one) {
  constexpr uint64_t ram = fake_memory::ram_start;
  const struct {
    // Both limits are inclusive, block_end is exclusive. In the second row no RAM lies below the
    // soft limit, so the hard one applies; in the third the hard limit caps a higher soft one.
    uint64_t soft, hard, block_end;
  } cases[] = {
      {ram + 4 * MiB - 1, ram + 8 * MiB - 1, ram + 4 * MiB},
      {ram - 1, ram + 8 * MiB - 1, ram + 8 * MiB},
      {UINT64_MAX, ram + 8 * MiB - 1, ram + 8 * MiB},
  };
  for (const auto& [soft, hard, block_end] : cases) {
    fake_firmware firmware;
    const fake_volume own({{u"a", {"A"}}});
    firmware.set_load_options(u"f=a");
    // The block is placed as high as the limit permits, and even a file of one byte takes 64 KiB.
    EXPECT_EQ(load(firmware, soft, hard).address, block_end - 64 * KiB);
  }
}

TEST(option_files, a_named_volume_that_is_not_there_falls_back_to_our_own) {
  // With these two statuses the same path is looked up on our own volume, though the error is
  // still logged. Another status is final, as the next test shows for EFI_DEVICE_ERROR.
  for (const EFI_STATUS status : {EFI_NOT_FOUND, EFI_UNSUPPORTED}) {
    fake_firmware firmware;
    const fake_path_parser parser;
    const fake_volume own({{u"a", {"own"}}});
    const fake_volume other({{u"a", {"other"}}}, 1);
    firmware.set_load_options(u"f=Vol(1)/a");
    firmware.fail({"OpenVolume", status});
    EXPECT_EQ(load(firmware).contents, "own");
    EXPECT_EQ(firmware.console(), logged({"ERROR: Failed to open volume"}));
  }
}

TEST(option_files, a_failure_on_the_second_file_gives_everything_back) {
  const char* const no_memory = "ERROR: Failed to allocate memory for files";
  const char* const no_read = "ERROR: Failed to read file";
  const struct {
    u16string name;
    planned_failure failure;
    // EFI_NOT_READY is the answer for having no files, so a read that fails with it must come out
    // as EFI_LOAD_ERROR.
    EFI_STATUS status;
    const char* message;
  } cases[] = {
      {u"Vol(0)", {}, EFI_LOAD_ERROR, "WARNING: Unexpected device path node type: (7f, ff)"},
      {u"Vol(0)/big", {"OpenVolume", EFI_DEVICE_ERROR, 2}, EFI_DEVICE_ERROR, "ERROR: Failed to open volume"},
      {u"big", {"OpenVolume", EFI_NOT_FOUND, 2}, EFI_NOT_FOUND, "ERROR: Failed to open volume"},
      {u"big", {"HandleProtocol", EFI_UNSUPPORTED, 2}, EFI_UNSUPPORTED, "ERROR: Failed to handle fs_proto"},
      {u"no/file", {}, EFI_NOT_FOUND, "ERROR: Failed to open file: no\\file"},
      {u"a/folder", {}, EFI_INVALID_PARAMETER, "ERROR: Failed to open file: a\\folder"},
      {u"big", {"GetInfo", EFI_DEVICE_ERROR, 2}, EFI_DEVICE_ERROR, "ERROR: Failed to get file info"},
      {u"big", {"AllocatePages", EFI_NOT_FOUND, 2}, EFI_NOT_FOUND, no_memory},
      {u"sum_wraps", {}, EFI_OUT_OF_RESOURCES, no_memory},
      {u"rounds_to_zero", {}, EFI_OUT_OF_RESOURCES, no_memory},
      {u"big", {"Read", EFI_DEVICE_ERROR, 3}, EFI_DEVICE_ERROR, no_read},
      {u"big", {"Read", EFI_NOT_READY, 3}, EFI_LOAD_ERROR, no_read},
      {u"ends_early", {}, EFI_LOAD_ERROR, no_read},
      {u"reads_too_much", {}, EFI_LOAD_ERROR, no_read},
  };
  for (const auto& [name, failure, status, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(name) + failure.call);
    fake_firmware firmware;
    const fake_path_parser parser;
    // The good file's ten bytes come first. Added to UINT64_MAX - 5 they wrap around to 4; added
    // to UINT64_MAX - 100 they still fit, but rounding that sum up to whole blocks wraps to zero.
    // Either would yield a block far too small.
    const fake_volume own({{u"good", {"ten bytes!"}},
                           {u"big", {pattern(100 * KiB)}},
                           {u"a\\folder", {.contents = "entries", .directory = true}},
                           {u"sum_wraps", {pattern(100 * KiB), UINT64_MAX - 5}},
                           {u"rounds_to_zero", {pattern(100 * KiB), UINT64_MAX - 100}},
                           {u"ends_early", {"short", 6}},
                           {u"reads_too_much", {.contents = "x", .overreported = 1}}});
    firmware.set_load_options(u"f=good f=" + name + u" f=good");
    firmware.fail(failure);
    EXPECT_THAT(load(firmware), testing::FieldsAre(status, unwritten, unwritten, ""));
    EXPECT_EQ(firmware.console(), logged({message}));
  }
}

}  // namespace
}  // namespace quarn
