#pragma once
// A forum on 127.0.0.1 that only members read: /login.php takes a name and a
// password and hands out a session cookie; /list.php?f=1 and its two later
// pages (&start=5, &start=10) list five topics each (title link, author,
// replies, views) with a "Next" link, and answer 403 without a session. Every
// request is logged. The first page can be changed while the server runs.
#include <mutex>
#include <string>
#include <vector>

#include "local_http_server.h"

namespace qmtest {

struct TForumRequest {
  std::string Method;
  std::string Target;
  std::string Session;  // the "sid" cookie sent, "" without one
  int Status = 0;
};

struct TForumListTopic {
  int Id = 0;
  std::string Title;
  std::string Author;
  int Replies = 0;
  int Views = 0;
};

class FixtureForum {
 public:
  static constexpr const char* kUser = "ann";
  static constexpr const char* kPassword = "s3cret";

  FixtureForum();
  bool Start();
  std::string Url(const std::string& target) const { return http_.Url(target); }
  std::string ListURL(int page) const;  // page 1, 2 or 3

  // The topics of a list page (1, 2 or 3) as served now.
  std::vector<TForumListTopic> Topics(int page);
  // Changes of the first page.
  void RaiseReplies(int index, int by);
  void AddTopicOnTop(const std::string& title, const std::string& author, int replies, int views);

  std::vector<TForumRequest> Requests();
  void ClearRequests();
  // The sessions handed out, in order.
  std::vector<std::string> Sessions();

 private:
  std::string ListPage(int page);
  // A new session; its "sid" value.
  std::string OpenSession();

  std::mutex lock_;
  std::vector<std::vector<TForumListTopic>> pages_;
  std::vector<TForumRequest> requests_;
  std::vector<std::string> sessions_;
  LocalHttpServer http_;  // last: it stops before the pages go
};

// Only the requests whose target starts with the prefix.
std::vector<TForumRequest> RequestsTo(const std::vector<TForumRequest>& all, const std::string& prefix);

}  // namespace qmtest
