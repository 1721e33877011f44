/*
 * Serves a small members-only forum through a local HTTP server. The constructor fills three list
 * pages of five topics each. Start registers handlers that check the name and password, hand out
 * numbered sessions as a "sid" cookie, and render a list page only for a known session. One mutex
 * guards the pages, the sessions and the request log, so the test thread can read or change them
 * while the server answers.
 */
#include "fixture_forum.h"

#include <algorithm>

namespace qmtest {

namespace {

// Indexed as [page][row]. The row index also picks the author, so row 3 of every page is by cleo.
const char* const kTitles[3][5] = {
    {"Winter tyres on gravel roads", "Best lantern for night hikes", "Fixing a squeaky door hinge",
     "Sourdough starter keeps dying", "Moving a piano up stairs"},
    {"Painting over old wallpaper", "Choosing a first telescope", "Bees nesting under the roof",
     "Replacing a bike chain", "Quiet keyboards for the office"},
    {"Cleaning cast iron pans", "Growing tomatoes on a balcony", "Repairing a torn sail",
     "Tuning an old guitar", "Storing firewood outdoors"}};
const char* const kAuthors[5] = {"ann", "bob", "cleo", "dan", "eve"};

const char* const kLoginPage =
    "<html><head><title>Log in</title></head><body>\n<h1>Workshop forum</h1>\n"
    "<form name=\"login\" method=\"post\" action=\"login.php\">\n"
    "<p>Name <input type=\"text\" name=\"username\" size=\"20\"></p>\n"
    "<p>Password <input type=\"password\" name=\"password\" size=\"20\"></p>\n"
    "<p><input type=\"submit\" name=\"go\" value=\"Log in\"></p>\n"
    "</form></body></html>\n";

// The value of the "sid" cookie of a Cookie header, "" without one.
std::string SessionOf(const std::string& cookieHeader) {
  // Walks the ';'-separated pairs, dropping leading spaces, and the first pair starting with
  // "sid=" wins. So "a=1; sid=m2" gives "m2", and a header without such a pair gives "".
  size_t at = 0;
  while (at < cookieHeader.size()) {
    size_t end = cookieHeader.find(';', at);
    if (end == std::string::npos) end = cookieHeader.size();
    std::string pair = cookieHeader.substr(at, end - at);
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.rfind("sid=", 0) == 0) return pair.substr(4);
    at = end + 1;
  }
  return "";
}

}  // namespace

// Ids, replies and views follow from page p and row i. Page 1 row 1 is Id 101 with 10 replies and
// 1000 views; page 3 row 5 is Id 305 with 62 replies and 1764 views.
FixtureForum::FixtureForum() {
  for (int p = 0; p < 3; ++p) {
    pages_.emplace_back();
    for (int i = 0; i < 5; ++i)
      pages_.back().push_back(
          {(p + 1) * 100 + i + 1, kTitles[p][i], kAuthors[i], 10 + p * 20 + i * 3, 1000 + p * 300 + i * 41});
  }
}

// Page 1 has no start parameter, and page 3 gives "/list.php?f=1&start=10"; these are the values
// the list handler maps back.
std::string FixtureForum::ListURL(int page) const {
  return Url(page == 1 ? "/list.php?f=1" : "/list.php?f=1&start=" + std::to_string((page - 1) * 5));
}

// Reads pages_ without locking, so it relies on the list handler holding lock_ while it calls
// this.
std::string FixtureForum::ListPage(int page) {
  std::string html =
      "<html><head><title>Workshop forum - General</title></head><body>\n<h1>General</h1>\n"
      "<table class=\"topics\">\n<tr><th>Topic</th><th>Author</th><th>Replies</th><th>Views</th></tr>\n";
  for (const TForumListTopic& t : pages_[page - 1])
    html += "<tr><td class=\"topic\"><a href=\"viewtopic.php?t=" + std::to_string(t.Id) + "\">" + t.Title +
            "</a></td><td class=\"author\">" + t.Author + "</td><td class=\"replies\">" +
            std::to_string(t.Replies) + "</td><td class=\"views\">" + std::to_string(t.Views) +
            "</td></tr>\n";
  html += "</table>\n";
  if (page < 3)
    html += "<p><a href=\"list.php?f=1&amp;start=" + std::to_string(page * 5) + "\">Next</a></p>\n";
  return html + "</body></html>\n";
}

bool FixtureForum::Start() {
  httplib::Server& s = http_.server();
  // The engine keeps connections open; the server must not wait for them
  // when it stops.
  s.set_keep_alive_max_count(1);
  // Logs the method, the target, the sid sent and the status set, for login, 403, 404 and page
  // answers alike.
  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(lock_);
    requests_.push_back({req.method, req.target, SessionOf(req.get_header_value("Cookie")), res.status});
  });
  s.Get("/login.php",
        [](const httplib::Request&, httplib::Response& res) { res.set_content(kLoginPage, "text/html"); });
  // A wrong name or password answers with the login form again and sets no cookie. The right ones
  // open a new session and redirect to index.php.
  s.Post("/login.php", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("username") != kUser || req.get_param_value("password") != kPassword) {
      res.set_content(kLoginPage, "text/html");
      return;
    }
    res.set_header("Set-Cookie", "sid=" + OpenSession() + "; Path=/");
    res.set_redirect("index.php", 302);
  });
  s.Get("/index.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><body><h1>Workshop forum</h1><p>Welcome back.</p>"
        "<p><a href=\"list.php?f=1\">General</a></p></body></html>\n",
        "text/html");
  });
  s.Get("/list.php", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(lock_);
    const std::string session = SessionOf(req.get_header_value("Cookie"));
    // Only a sid handed out by OpenSession is accepted. Sessions are never dropped, so every
    // earlier one stays valid.
    if (session.empty() || std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
      res.status = 403;
      res.set_content("<html><body>Members only. <a href=\"login.php\">Log in</a></body></html>",
                      "text/html");
      return;
    }
    const std::string start = req.get_param_value("start");
    // A start other than empty, 5 or 10 maps to 0 and, like an f other than 1, gets a 404. The
    // session is checked first, so a request without one sees 403 even here.
    const int page = start.empty() ? 1 : start == "5" ? 2 : start == "10" ? 3 : 0;
    if (req.get_param_value("f") != "1" || page == 0) {
      res.status = 404;
      res.set_content("<html><body>No such page</body></html>", "text/html");
      return;
    }
    res.set_content(ListPage(page), "text/html");
  });
  return http_.Start();
}

// Returns a copy under the lock; at() throws for a page outside 1 to 3.
std::vector<TForumListTopic> FixtureForum::Topics(int page) {
  std::lock_guard<std::mutex> lock(lock_);
  return pages_.at(page - 1);
}

void FixtureForum::RaiseReplies(int index, int by) {
  std::lock_guard<std::mutex> lock(lock_);
  pages_.at(0).at(index).Replies += by;
}

void FixtureForum::AddTopicOnTop(const std::string& title, const std::string& author, int replies,
                                 int views) {
  std::lock_guard<std::mutex> lock(lock_);
  // Every added topic gets Id 999 and pushes the others down, so page 1 then lists six or more
  // rows while pages 2 and 3 stay unchanged.
  pages_.at(0).insert(pages_.at(0).begin(), {999, title, author, replies, views});
}

std::string FixtureForum::OpenSession() {
  std::lock_guard<std::mutex> lock(lock_);
  // Numbers sessions by the count so far: "m1", "m2", and so on.
  sessions_.push_back("m" + std::to_string(sessions_.size() + 1));
  return sessions_.back();
}

std::vector<TForumRequest> FixtureForum::Requests() {
  std::lock_guard<std::mutex> lock(lock_);
  return requests_;
}

void FixtureForum::ClearRequests() {
  std::lock_guard<std::mutex> lock(lock_);
  requests_.clear();
}

std::vector<std::string> FixtureForum::Sessions() {
  std::lock_guard<std::mutex> lock(lock_);
  return sessions_;
}

// Keeps the order of all, so a prefix such as "/list.php" picks out every list page's request.
std::vector<TForumRequest> RequestsTo(const std::vector<TForumRequest>& all, const std::string& prefix) {
  std::vector<TForumRequest> matching;
  for (const TForumRequest& r : all)
    if (r.Target.rfind(prefix, 0) == 0) matching.push_back(r);
  return matching;
}

}  // namespace qmtest
