/*
 * Holds the process-wide table of platform functions, starting as the real ones; ScopedHooks saves
 * the table when constructed and copies it back on destruction.
 */
#include "platform/hooks.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace zorvik {

namespace {

const PlatformHooks kRealHooks = {
    &RealNow, &RealDiskFreeBytes, &RealRunProgram, &RealRenameFile, &RealRemoveFile,
    &RealCopyContents, &RealLinkFile,
};

PlatformHooks current = kRealHooks;

}  // namespace

PlatformHooks& Hooks() { return current; }
const PlatformHooks& RealHooks() { return kRealHooks; }

ScopedHooks::ScopedHooks() : saved_(current) {}
ScopedHooks::~ScopedHooks() { current = saved_; }

}  // namespace zorvik
