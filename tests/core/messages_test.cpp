/*
 * Tests the message helpers: FormatText, which fills %s places with arguments, and the title and
 * caption chosen for each operation kind.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(MessagesTest, FormatTextPutsArgumentsInPlaceWithoutReadingThem) {
  // Arguments are inserted as they are: their own %s and %d stay text, so a path never acts as a
  // format.
  EXPECT_EQ(msg::FormatText(msg::kAlreadyMonitored, {"/d/100%s %d"}),
            "Path:\"/d/100%s %d\" has already been monitored.");
  EXPECT_EQ(msg::FormatText(msg::kImageFilter, {".dfi", ".dfi"}), "Norvane Image Files (*.dfi)|*.dfi|");
  // A %s with no argument left becomes empty.
  EXPECT_EQ(msg::FormatText("%s and %s", {"one"}), "one and ");
  // "%%" gives one percent sign, and a lone % at the end stays as it is.
  EXPECT_EQ(msg::FormatText("100%% of %s%", {"it"}), "100% of it%");
}

TEST(MessagesTest, OperationTitlesAndCaptionsReadAsDecryptingForUnknownKinds) {
  const struct {
    // Kind 7 is none of the named kinds, so it gets the decrypting texts.
    uint32_t kind;
    const char* title;
    const char* caption;
  } cases[] = {
      {OP_ENCRYPT, "Encrypting - Norvane", "Encrypting"},
      {OP_DECRYPT, "Decrypting - Norvane", "Decrypting"},
      {OP_SHRED, "Shredding - Norvane", "Shredding"},
      {OP_BACKUP, "Doing backup - Norvane", "Doing backup"},
      {OP_RECOVERY, "Doing recovery - Norvane", "Doing recovery"},
      {7, "Decrypting - Norvane", "Decrypting"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(msg::OperationTitle(static_cast<OperationKind>(c.kind)), c.title);
    EXPECT_STREQ(msg::OperationCaption(static_cast<OperationKind>(c.kind)), c.caption);
  }
}

}  // namespace
}  // namespace nv
