#pragma once

#include "core/firebase/auth/FirebaseAuth.h"

#include <string>

namespace tw {

// The signed-in user as the application sees it.
struct UserModel {
    std::string uid;

    static UserModel fromFirebaseUser(const firebase::AuthUser& user) { return UserModel{user.uid}; }
    bool operator==(const UserModel& other) const { return uid == other.uid; }
};

} // namespace tw
