#pragma once
// The messages of the property protocol: the session commands, the request
// of each tree operation, and what its reply carries.
#include <cstdint>
#include <string>

#include "framework/values/message/tuvo_message.h"
#include "framework/values/property/tuvo_property_remote.h"

namespace tuvo {

// The command word a request is sent with ("GET", "SET", …); empty for an
// unknown kind.
const char* PropertyCommand(int32_t kind);

// A new message (shared) with "/command" and "/interface" and nothing else.
TuvoMessage MakeCommandMessage(const char* command, const std::string& interface);
// START on `interface` for `node`; the flags only when set.
// With a login password the START carries the login ("/param/loginName",
// "/param/loginPassword"): the service then allows changes.
TuvoMessage MakeStartMessage(const std::string& interface, const std::string& node, bool active, bool readOnly,
                             const std::string& loginName = {}, const std::string& loginPassword = {});
// The request of one tree operation on `interface`; an empty handle for an
// unknown kind.
TuvoMessage MakeRequestMessage(const PropertyRequest& request, const std::string& interface);

// "long", "string", "bool" or "float" by the value's type; "string" for any other.
const char* PropertyTypeName(const UtilTypedValue& value);

// Fills `reply` from an "OK." reply to a request of `kind`: the parameter
// that kind asks for, or the payload of GETALL and GETTREE. A parameter the
// reply lacks leaves the field as an empty typed value reads (-1, no text).
void ReadPropertyReply(int32_t kind, TuvoMessage& message, PropertyReply& reply);

}  // namespace tuvo
