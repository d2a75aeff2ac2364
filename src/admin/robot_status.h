// What the robot keeps about downlinks besides their links, for the
// console: whether a downlink is paused, and the areas asked of uplinks for
// downlinks (tick/passed_up_areas.h). `query` and `list nodes` show them.
#ifndef ZORVIK_ADMIN_ROBOT_STATUS_H_
#define ZORVIK_ADMIN_ROBOT_STATUS_H_

#include <string>

namespace zorvik {

// For `query`: a line when the downlink (full address text) is paused, and
// one per area asked of an uplink for it.
void PrintDownlinkRobotStatus(const std::string& address);

// For `list nodes`: the table of areas asked of uplinks, when there are any.
void PrintPassedUpTable();

}  // namespace zorvik

#endif  // ZORVIK_ADMIN_ROBOT_STATUS_H_
