#include "multisave/multi_save_commands.hpp"

#include "lib/not_implemented.hpp"

namespace quill {

// Placeholders: the multi-save bridge is not written yet.

fw::Result<bool> multi_save_begin(fw::App&, MultiSaveState&) { return not_implemented("multi_save_begin"); }

fw::Result<bool> multi_save_file(MultiSaveState&, std::string, std::string) {
  return not_implemented("multi_save_file");
}

fw::Result<void> multi_save_end(fw::App&, MultiSaveState&) { return not_implemented("multi_save_end"); }

} // namespace quill
