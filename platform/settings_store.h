#pragma once
// The program's settings store: named values in subkeys below the program's
// key ("Brindlecot Software" / "Quillmere Veln", the native QSettings file,
// in QSettings' INI format). Each value keeps its type, so a reader can tell
// an integer from a text and a text from a byte array. A write outside a
// batch (TSettingsBatch below) writes the file at once, under the file's
// lock, waited for a few seconds at most, through a temporary file in the
// file's own folder; a read never waits for that lock. The store keeps the
// file's values and reads the file again only where another process has
// written it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm {

enum class SettingKind { Integer, Text, Binary };

struct SettingValue {
  SettingKind kind = SettingKind::Text;
  int32_t integer = 0;  // for Integer
  std::string bytes;    // UTF-8 for Text, raw bytes for Binary
};

// The path of the store's file when something other than a regular file
// stands there; "" when the store is usable. While it is not, nothing is
// read (every value is missing) and nothing is written.
std::string SettingsFileProblem();

// A write of the store's file that failed. The changes it did not write
// are kept (reads see them) and go with the next write.
struct SettingsWriteFailure {
  // The file's lock could not be taken: something other than a regular file
  // stands at its place, or another process holds it past a short wait. The
  // store writes nothing while that lock stands, and reads on; a lock whose
  // holder has gone is taken over by the next write.
  bool lock = false;
  std::string path;   // the file, its folder (no new file there), or the lock's file
  std::string cause;  // the system's words
  int error = 0;      // the error number the cause is of (0 when none is known)
};

// The last failed write's, or nothing while none has failed.
std::optional<SettingsWriteFailure> LastSettingsWriteFailure();

// Called, in the failing thread, at each failed write outside a batch and at
// the end of each outermost batch that could not write; nothing for none.
void SetSettingsWriteFailureHandler(std::function<void(const SettingsWriteFailure&)> handler);

// The value, or nothing when the subkey or the value is missing or holds a
// type the store does not write. Never creates anything.
std::optional<SettingValue> ReadSettingValue(const std::string& subkey, const std::string& name);

// Write the value, creating the subkey; false when the store cannot be written.
bool WriteSettingInteger(const std::string& subkey, const std::string& name, int32_t value);
bool WriteSettingText(const std::string& subkey, const std::string& name, const std::string& text);
bool WriteSettingBinary(const std::string& subkey, const std::string& name, const std::string& bytes);

// Removes the subkey with every value and subkey below it; true also when it
// was missing, false when the store cannot be written or no subkey is named.
bool RemoveSettingSubkey(const std::string& subkey);

// Names of the values directly in the subkey (empty when it is missing).
std::vector<std::string> SettingValueNames(const std::string& subkey);

// Puts every write and removal of the calling thread, while it lives, into
// one write of the store's file, made when the outermost batch of the thread
// ends: a save of several values then costs one flush, and a failed write
// leaves the old file whole. Reads of the thread inside see the batch's
// values. Other threads go on writing on their own; as the process shares
// pending changes, a write of theirs meanwhile also writes the batch's so far.
class TSettingsBatch {
 public:
  TSettingsBatch();
  ~TSettingsBatch();  // ends the batch, when End has not
  TSettingsBatch(const TSettingsBatch&) = delete;
  TSettingsBatch& operator=(const TSettingsBatch&) = delete;

  // Ends the batch. The outermost writes the file: false when it could not,
  // also when a change inside could not be made (the file keeps its old
  // content). An inner one gives true: its values wait for the outer one.
  bool End();

  // Why the ended batch could not write; nothing when it wrote.
  const std::optional<SettingsWriteFailure>& Failure() const;

 private:
  bool Ended_ = false;
  std::optional<SettingsWriteFailure> Failure_;
};

// How often the store has written its file in this process (each write
// outside a batch, each outermost batch that changed something), for tests.
int SettingsFileWritesForTests();

// Test seams: how long a write waits for the file's lock (3 s unless set;
// 0 or less sets it back), and a call made once a write holds that lock,
// before it writes (null for none).
void SetSettingsLockWaitForTests(int milliseconds);
void SetSettingsLockTakenHookForTests(std::function<void()> hook);

}  // namespace qm
