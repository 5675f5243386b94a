#pragma once
// The controls this tool can host: every control library linked into it
// registers here.
namespace tuvo::tools {

void RegisterKnownControls();

}  // namespace tuvo::tools
