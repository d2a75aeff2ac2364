// The entry operations of the commands, as the dispatcher starts them.
// Commands that take arguments receive the whole argument vector (argv[0] is
// the program name, argv[1] the command word).
#ifndef ZORVIK_APP_COMMANDS_H_
#define ZORVIK_APP_COMMANDS_H_

namespace zorvik {

void TickRun(bool afterHatch);                    // tick/tick_run.cc
void ResumeRun();                                 // distribution
void ScanRun();                                   // requests
void ChkOldRun();                                 // admin
void DescCommand(int argc, char** argv);          // admin
void MaxCommand(int argc, char** argv);           // admin
void QueryCommand(int argc, char** argv);         // admin
void LinkCommand(int argc, char** argv, bool link);  // admin
void ListCommand(int argc, char** argv);          // admin
void SendCommand(int argc, char** argv);          // distribution
void HatchCommand(int argc, char** argv);         // distribution
int CheckCommand();                               // app/check_command.cc; exit code
void ListingCommand(int argc, char** argv);       // listing/listing_writer.cc

}  // namespace zorvik

#endif  // ZORVIK_APP_COMMANDS_H_
