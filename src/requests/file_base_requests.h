// The robot's questions to the file base (filebase/file_base.h):
//   %FIND WORD [WORD ...]   files whose name or description holds every word
//   %NEW [DAYS] [AREA]      files that arrived in the last DAYS (7)
// Answered with the table `zorvik find` and `zorvik recent` print, in one
// reply per line (continued over messages as every listing is), and only
// for the areas the requester may see: those of the groups its DOWNLINK
// section grants and those it is linked to.
#ifndef ZORVIK_REQUESTS_FILE_BASE_REQUESTS_H_
#define ZORVIK_REQUESTS_FILE_BASE_REQUESTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "distribution/forward.h"
#include "requests/request_context.h"

namespace zorvik {

// Whether line (upper case, leading blanks removed) is %FIND or %NEW.
bool IsFileBaseRequest(std::string_view line);

// Answers the %FIND and %NEW lines of requestLines and empties them.
void ReplyFileBaseRequests(RequestContext& ctx, std::vector<std::string>& requestLines);

// Notes in the base that the files of a rescan went to requester.
void NoteRescanSends(const std::vector<RescanFile>& files, FidoAddress requester);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_FILE_BASE_REQUESTS_H_
