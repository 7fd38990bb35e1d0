#pragma once
// Whole-file text helpers of the serializer.
//
// Ownership: none. Threading: any thread; a file shared with another writer is not locked.
// Failure: results, not exceptions: StringtoFile logs and returns non-zero, StringFromFile
// returns -1 (no file) or 2 (unreadable).
#include <string>

#pragma GCC visibility push(default)  // what a shared build exports

namespace serial {

// Writes the text as UTF-8 without a byte-order mark, replacing the file and creating
// missing folders. 0 when written; 1 after a failure, which is logged as "Stringtofile".
int StringtoFile(const std::string& astring, const std::string& afilename);

// Reads the whole file as UTF-8 (or the encoding its byte-order mark names) into astring.
// 0 when read; -1 when the file does not exist (astring unchanged); 2 when reading failed.
int StringFromFile(std::string& astring, const std::string& afilename);

}  // namespace serial

#pragma GCC visibility pop
