#include "platform/Notifications.h"

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

namespace tarnwick::platform {

bool postNotification(const QString& title, const QString& body) {
    UNUserNotificationCenter* centre = [UNUserNotificationCenter currentNotificationCenter];
    if (!centre) return false;
    NSString* heading = title.toNSString();
    NSString* text = body.toNSString();
    // The first notification asks the user once; after that the system remembers the answer.
    [centre requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                          completionHandler:^(BOOL granted, NSError*) {
                              if (!granted) return;
                              UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
                              content.title = heading;
                              content.body = text;
                              UNNotificationRequest* request =
                                  [UNNotificationRequest requestWithIdentifier:[[NSUUID UUID] UUIDString]
                                                                       content:content
                                                                       trigger:nil];
                              [centre addNotificationRequest:request withCompletionHandler:nil];
                          }];
    return true;
}

}  // namespace tarnwick::platform
