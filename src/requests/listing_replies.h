// Replies that only inform the downlink: the sysop's help file (%HELP, -H),
// the areas it is linked to (%QUERY, -Q), the areas it may link to with the
// linked ones marked (%LIST, -L) and those it may link to but is not linked
// to (%UNLINKED, -U). Listings that grow past DEFAULTMSGLEN continue in
// further messages (see ReplyText).
#ifndef ZORVIK_REQUESTS_LISTING_REPLIES_H_
#define ZORVIK_REQUESTS_LISTING_REPLIES_H_

#include "requests/request_context.h"

namespace zorvik {

// Posts "Command %help : \r", the help file named by HELPFILE (line feeds
// and Ctrl-Z dropped) and a CR; without a readable help file logs "Help
// requested, no Helpfile !!" and posts the apology instead.
void ReplyHelp(RequestContext& ctx);

// Posts the list of areas whose Downlinks hold the requester, whatever their
// group.
void ReplyQuery(RequestContext& ctx);

enum class AreaListMode { All, NotLinked };

// Posts the areas of the groups the requester's DOWNLINK section grants:
// all of them, linked ones marked with '*' (All), or only those it is not
// linked to (NotLinked). Nothing is posted when the section or its Groups
// is missing.
void ReplyAreaList(RequestContext& ctx, AreaListMode mode);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_LISTING_REPLIES_H_
