#pragma once
// The framework start of the setup program.

namespace tuvo::setup {

// Starts the framework as every program of the installation does: with the
// system name that keys the value cipher (the `systemName` setting, whose
// default the services and controls pass too), so that the ".cfg" files
// this program writes are the ones the services read, and the other way
// round.
void StartSetupFramework();

}  // namespace tuvo::setup
