// platform file services
