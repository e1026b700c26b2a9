#pragma once
// TIBSecurityService: user management of the server through the services
// manager.
//   UserName, Password, FirstName, MiddleName, LastName, UserID, GroupID
//               the user record that AddUser, ModifyUser and DeleteUser send
//               (ModifyUser sends only the fields that are not empty / not 0, so
//               setting only Password changes only the password)
//   DisplayUsers / DisplayUser(name)
//               read the user list (or one user) into UserInfo
// Each action waits until the server has finished it and raises its failure
// (e.g. a user that exists already) as EIBInterBaseError.
#include <string>
#include <vector>

#include "db/IBService.h"

namespace mirro {

struct TUserInfo {
    std::string UserName, FirstName, MiddleName, LastName;
    int UserID = 0;
    int GroupID = 0;
};

class TIBSecurityService : public TIBCustomService {
public:
    std::string UserName, Password, FirstName, MiddleName, LastName;
    int UserID = 0;
    int GroupID = 0;

    void AddUser();
    void ModifyUser();
    void DeleteUser();
    void DisplayUsers();
    void DisplayUser(const std::string& userName);

    const std::vector<TUserInfo>& UserInfo() const { return users_; }
    size_t UserInfoCount() const { return users_.size(); }

private:
    void RunAction(const std::string& spb);
    std::string UserActionBlock(unsigned char action, bool alwaysPassword) const;
    void WaitWhileRunning();
    void FetchUsers(const std::string& spb);
    std::vector<TUserInfo> users_;
};

}  // namespace mirro
