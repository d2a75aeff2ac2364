// The send command: a file of a local area to chosen nodes.
//
//   zorvik send FileName[,ReplaceName] AreaTag Node [Node ...]
//
// The file stays in the area's Path; every node gets a fresh TIC and a
// flow-file entry through ForwardFile (its Send variant), as if the file had
// just arrived. A node may be abbreviated ("1000", "240/1001"): the parts
// left out come from the main address. Any number of nodes may be given.
//
// Every check (area, PassThr, Path, FILES.BBS entry, the file, each node's
// address and Downlink section) passes before the first node is served; a
// refused send writes nothing, prints why and ends the run with exit code 1.
#ifndef ZORVIK_DISTRIBUTION_SEND_H_
#define ZORVIK_DISTRIBUTION_SEND_H_

namespace zorvik {

// The command (argv[1] is the command word).
void SendCommand(int argc, char** argv);

}  // namespace zorvik

#endif  // ZORVIK_DISTRIBUTION_SEND_H_
