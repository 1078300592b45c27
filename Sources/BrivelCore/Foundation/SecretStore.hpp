#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"

namespace brivel::SecretStore {

// Generic password items of the session's Secret Service (gnome-keyring or another keyring over
// D-Bus), each named by a service and an account, in the default collection. Every operation is
// synchronous and never prompts: a locked collection or item is reported as locked, not
// unlocked. Nothing is ever written to a file of our own instead.
//
// Results are status codes in the keychain's numbering, so that callers map them to their own
// messages.
enum Status : int {
    success = 0,
    userCanceled = -128,           // the service cancelled the call (a dismissed prompt)
    authFailed = -25293,           // the service refused access
    duplicateItem = -25299,        // add: an item of this service and account exists
    itemNotFound = -25300,         // no such item
    interactionNotAllowed = -25308,  // the collection or the item is locked
    notAvailable = -25291,         // no Secret Service on the session bus, or no session bus
    internalComponent = -2070,     // any other failure of the service
};

// Adds a new item; duplicateItem when one of this service and account exists already.
int add(std::string_view service, std::string_view account, const Data& value);
// Replaces the value of the existing item; itemNotFound when there is none.
int update(std::string_view service, std::string_view account, const Data& value);
// The value of the item into `value`.
int read(std::string_view service, std::string_view account, Data& value);
// Deletes every item of this service and account; itemNotFound when there was none.
int remove(std::string_view service, std::string_view account);
// The accounts of every item of the service into `accounts`, in the service's order;
// interactionNotAllowed when any of them is locked.
int accounts(std::string_view service, std::vector<std::string>& accounts);

}  // namespace brivel::SecretStore
